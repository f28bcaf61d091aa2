// gvn on the board's kernel.
#include "gvn.h"

int main(int argc, char** argv) { return tool::gvnMain(argc, argv); }
