// The commands of gvn, each given the arguments after its name.
#pragma once

#include "args.h"

namespace tool {

int infoCommand(const Args& args);
int getCommand(const Args& args);
int setCommand(const Args& args);
int watchCommand(const Args& args);
int irCommand(const Args& args);
int i2cCommand(const Args& args);
int spiCommand(const Args& args);

}  // namespace tool
