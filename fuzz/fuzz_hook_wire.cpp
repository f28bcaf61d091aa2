// What a hook call hands marquee-hook's supervisor, on any bytes: a message
// that decodes encodes again to one that decodes the same; the frontends'
// escaped paths and Recalbox's state file on the same bytes; the log's
// text never holds a control character.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "frontend_args.h"
#include "log_text.h"
#include "wire.h"

namespace {

void noControls(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            abort();
}

bool same(const SupervisorRequest& a, const SupervisorRequest& b)
{
    if (a.kind != b.kind || a.logPath != b.logPath || a.lines != b.lines || a.environment != b.environment ||
        a.programs.size() != b.programs.size())
        return false;
    for (size_t i = 0; i < a.programs.size(); i++)
        if (a.programs[i].name != b.programs[i].name || a.programs[i].path != b.programs[i].path ||
            a.programs[i].args != b.programs[i].args)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    SupervisorRequest request, again;
    if (decodeRequest(input, &request) == Decoded::Complete &&
        (decodeRequest(encodeRequest(request), &again) != Decoded::Complete || !same(request, again)))
        abort();
    SupervisorReply reply, replyAgain;
    if (decodeReply(input, &reply) == Decoded::Complete &&
        (decodeReply(encodeReply(reply), &replyAgain) != Decoded::Complete ||
         replyAgain.status != reply.status || replyAgain.problems != reply.problems))
        abort();

    const std::string plain = unescapeBackslashes(input);
    if (plain.size() > input.size())
        abort();
    HookCall call;
    std::string why;
    call.rom = "/r/a.sfc";
    if (!applyRecalboxState(input, &call, &why) && (call.rom != "/r/a.sfc" || !call.name.empty()))
        abort();
    noControls(logQuoted(input));
    noControls(logSafe(input));
    return 0;
}
