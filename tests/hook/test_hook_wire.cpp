// What a call hands the supervisor and its answer, as bytes, and the log's
// text: one event a line whatever a name holds.
#include "log_text.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a Start request whose values would break a format that relies on separators. One log line
// holds a NUL and a newline, one program has an empty last argument, and another has no arguments
// at all.
SupervisorRequest aStart()
{
    SupervisorRequest r;
    r.kind = SupervisorRequest::Start;
    r.logPath = "/run/marquee-hook/marquee-hook.log";
    // The explicit length of 5 keeps the NUL and the bytes after it; a plain C string would end at
    // the NUL.
    r.lines = {"marquee-hook: start \"--rom\" \"/r/a.nes\"", std::string("a\0b\nc", 5)};
    r.environment = {"PATH=/usr/bin:/bin", "DISPLAY=:0"};
    r.programs = {{"ledscroll", "/usr/bin/ledscroll", {"Mario", "2", ""}},
                  {"marqueeview", "/usr/bin/marqueeview", {}}};
    return r;
}

TEST(Wire, ARequestComesBackAsItWent)
{
    const SupervisorRequest sent = aStart();
    const std::string bytes = encodeRequest(sent);
    SupervisorRequest got;
    ASSERT_EQ(decodeRequest(bytes, &got), Decoded::Complete);
    EXPECT_EQ(got.kind, sent.kind);
    EXPECT_EQ(got.logPath, sent.logPath);
    EXPECT_EQ(got.lines, sent.lines);
    EXPECT_EQ(got.environment, sent.environment);
    ASSERT_EQ(got.programs.size(), 2u);
    EXPECT_EQ(got.programs[0].name, "ledscroll");
    EXPECT_EQ(got.programs[0].path, "/usr/bin/ledscroll");
    EXPECT_EQ(got.programs[0].args, (std::vector<std::string>{"Mario", "2", ""}));
    EXPECT_TRUE(got.programs[1].args.empty());
    // Every shorter piece is not yet a request.
    for (size_t n = 0; n < bytes.size(); n++)
        EXPECT_EQ(decodeRequest(bytes.substr(0, n), &got), Decoded::Incomplete) << n;
}

TEST(Wire, AReplyComesBackAsItWent)
{
    SupervisorReply sent;
    sent.status = 1;
    sent.problems = {"marquee-hook: /usr/bin/ledscroll could not be started: Permission denied"};
    const std::string bytes = encodeReply(sent);
    SupervisorReply got;
    ASSERT_EQ(decodeReply(bytes, &got), Decoded::Complete);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.problems, sent.problems);
    for (size_t n = 0; n < bytes.size(); n++)
        EXPECT_EQ(decodeReply(bytes.substr(0, n), &got), Decoded::Incomplete) << n;
}

TEST(Wire, BytesThatAreNoMessageAreRefused)
{
    SupervisorRequest r;
    SupervisorReply a;
    // A message is a decimal length, a colon, then that many bytes, and it opens with the tag
    // piece. Each entry breaks one rule, noted beside it, and must decode as Bad rather than
    // Incomplete.
    const char* bad[] = {
        "x",                                                 // no length
        "5:hello0:",                                         // another tag
        "22:marquee-hook request 10:",                       // no kind
        "22:marquee-hook request 14:kind5:start4:line0:0:",  // an empty value
        "22:marquee-hook request 14:kind5:pause0:",          // an unknown kind
        "22:marquee-hook request 14:kind4:note3:who1:x0:",   // an unknown key
        "22:marquee-hook request 17:program1:a1:b1:x0:",     // a count that is none
        "999999999:",                                        // longer than any message
    };
    for (const char* b : bad)
        EXPECT_EQ(decodeRequest(b, &r), Decoded::Bad) << b;
    // A reply with a status of 256 is refused, and so is a reply with no status at all.
    EXPECT_EQ(decodeReply("20:marquee-hook reply 16:status3:2560:", &a), Decoded::Bad);
    EXPECT_EQ(decodeReply("20:marquee-hook reply 10:", &a), Decoded::Bad);
    // A run of kMaxMessage + 1 digits is refused outright, instead of being taken for a length
    // still arriving.
    EXPECT_EQ(decodeRequest(std::string(kMaxMessage + 1, '1'), &r), Decoded::Bad);
}

TEST(LogText, NoValueEndsALine)
{
    // logQuoted wraps the value in double quotes. It escapes backslashes, quotes and control
    // bytes, the last as \n, \r, \t or \xHH, and leaves é alone. An embedded newline therefore
    // cannot start a second, forged log line.
    EXPECT_EQ(logQuoted("Super Mario Bros."), "\"Super Mario Bros.\"");
    EXPECT_EQ(logQuoted("It's \"Q\" \\ é"), "\"It's \\\"Q\\\" \\\\ é\"");
    EXPECT_EQ(logQuoted("Bad\n2026-01-01 00:00:00 marquee-hook: forged\r\t\x1b[2J\x7f"),
              "\"Bad\\n2026-01-01 00:00:00 marquee-hook: forged\\r\\t\\x1b[2J\\x7f\"");
    EXPECT_EQ(logQuoted(std::string("a\0b", 3)), "\"a\\x00b\"");
    // logSafe escapes control bytes the same way but adds no quotes and leaves backslashes as they
    // are, as C:\dir shows.
    EXPECT_EQ(logSafe("ledscroll[7]: Loops: 2\n\x1b[0m C:\\dir"),
              "ledscroll[7]: Loops: 2\\n\\x1b[0m C:\\dir");
}

}  // namespace
