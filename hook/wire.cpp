/*
 * Turns requests and replies into one string of length-prefixed strings, and back. Each encoder
 * writes its tag, then key strings each followed by their values, then an empty string. Each
 * decoder reads with a Reader, checks the tag and acts on each key until the empty string. It
 * clears the output struct first, so nothing from an earlier call stays. Incomplete means the
 * bytes so far end mid-message and the caller may try again with more; Bad means they never will
 * form a message.
 */
#include "wire.h"

namespace {

const char kRequestTag[] = "marquee-hook request 1";
const char kReplyTag[] = "marquee-hook reply 1";

// For example, "kind" is written as "4:kind" and an empty string as "0:".
void put(std::string* out, const std::string& s)
{
    *out += std::to_string(s.size());
    *out += ':';
    *out += s;
}

// Reads the strings of one message in turn.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}

    // The next string into *s; false when the bytes end before it
    // (state() Incomplete) or it is malformed (Bad).
    bool next(std::string* s)
    {
        // Once next has failed, the state stays as it is, and every later call fails without
        // reading.
        if (state_ != Decoded::Complete)
            return false;
        size_t length = 0, at = at_;
        for (;; at++) {
            if (at >= bytes_.size())
                return stop(Decoded::Incomplete);
            const char c = bytes_[at];
            if (c == ':')
                break;
            // The ninth digit of a length is Bad; eight digits stay below 100,000,000, so the sum
            // cannot overflow.
            if (c < '0' || c > '9' || at - at_ >= 8)
                return stop(Decoded::Bad);
            length = length * 10 + static_cast<size_t>(c - '0');
        }
        // A colon with no digits before it is Bad, as is a length larger than any message may be.
        if (at == at_ || length > kMaxMessage)
            return stop(Decoded::Bad);
        at++;
        // The subtraction cannot wrap: at was the colon's index, so after the increment it is at
        // most the size.
        if (bytes_.size() - at < length)
            return stop(Decoded::Incomplete);
        *s = bytes_.substr(at, length);
        // The position moves only when a whole string was read.
        at_ = at + length;
        return true;
    }
    // A value that may not be empty.
    bool value(std::string* s) { return next(s) && (!s->empty() || stop(Decoded::Bad)); }
    bool stop(Decoded why)
    {
        // Bytes past the largest message are never a message.
        state_ = why == Decoded::Incomplete && bytes_.size() > kMaxMessage ? Decoded::Bad : why;
        return false;
    }
    Decoded state() const { return state_; }

private:
    const std::string& bytes_;
    size_t at_ = 0;
    Decoded state_ = Decoded::Complete;
};

// At most nine digits, so the value fits before it is compared with max; for example, "4097" with
// max 4096 is false. *n may be changed even when false is returned.
bool number(const std::string& s, size_t max, size_t* n)
{
    if (s.empty() || s.size() > 9)
        return false;
    *n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        *n = *n * 10 + static_cast<size_t>(c - '0');
    }
    return *n <= max;
}

}  // namespace

std::string encodeRequest(const SupervisorRequest& r)
{
    std::string out;
    put(&out, kRequestTag);
    put(&out, "kind");
    // The kind is always written, because the decoder calls a message without one Bad.
    put(&out, r.kind == SupervisorRequest::Start  ? "start"
              : r.kind == SupervisorRequest::Stop ? "stop"
                                                  : "note");
    // An empty log path is left out, because value() rejects an empty value.
    if (!r.logPath.empty()) {
        put(&out, "log");
        put(&out, r.logPath);
    }
    for (const std::string& line : r.lines) {
        put(&out, "line");
        put(&out, line);
    }
    for (const std::string& e : r.environment) {
        put(&out, "env");
        put(&out, e);
    }
    for (const ProgramToStart& p : r.programs) {
        put(&out, "program");
        put(&out, p.name);
        put(&out, p.path);
        // After the name and path comes the count of arguments, so the decoder knows how many
        // strings follow.
        put(&out, std::to_string(p.args.size()));
        for (const std::string& a : p.args)
            put(&out, a);
    }
    put(&out, "");
    return out;
}

std::string encodeReply(const SupervisorReply& r)
{
    std::string out;
    put(&out, kReplyTag);
    put(&out, "status");
    put(&out, std::to_string(r.status));
    for (const std::string& p : r.problems) {
        put(&out, "problem");
        put(&out, p);
    }
    put(&out, "");
    return out;
}

Decoded decodeRequest(const std::string& bytes, SupervisorRequest* r)
{
    *r = SupervisorRequest();
    Reader in(bytes);
    std::string key, value;
    if (!in.next(&key))
        return in.state();
    if (key != kRequestTag)
        return Decoded::Bad;
    // Set by any kind key; with several, the last one's value is kept.
    bool kind = false;
    for (;;) {
        if (!in.next(&key))
            return in.state();
        if (key.empty())
            return kind ? Decoded::Complete : Decoded::Bad;
        if (key == "program") {
            // An argument may be empty; nothing else may.
            ProgramToStart p;
            std::string count;
            size_t n = 0;
            // The name, path and count must not be empty; the count may be at most 4096.
            if (!in.value(&p.name) || !in.value(&p.path) || !in.value(&count))
                return in.state();
            if (!number(count, 4096, &n))
                return Decoded::Bad;
            p.args.resize(n);
            for (std::string& a : p.args)
                if (!in.next(&a))
                    return in.state();
            // A program is added only once all its arguments have arrived.
            r->programs.push_back(p);
            continue;
        }
        // Every key other than program takes exactly one non-empty value, and an unknown key is
        // Bad.
        if (!in.value(&value))
            return in.state();
        if (key == "kind") {
            kind = true;
            if (value == "start")
                r->kind = SupervisorRequest::Start;
            else if (value == "stop")
                r->kind = SupervisorRequest::Stop;
            else if (value == "note")
                r->kind = SupervisorRequest::Note;
            else
                return Decoded::Bad;
        } else if (key == "log") {
            r->logPath = value;
        } else if (key == "line") {
            r->lines.push_back(value);
        } else if (key == "env") {
            r->environment.push_back(value);
        } else {
            return Decoded::Bad;
        }
    }
}

Decoded decodeReply(const std::string& bytes, SupervisorReply* r)
{
    *r = SupervisorReply();
    Reader in(bytes);
    std::string key, value;
    if (!in.next(&key))
        return in.state();
    if (key != kReplyTag)
        return Decoded::Bad;
    bool status = false;
    for (;;) {
        if (!in.next(&key))
            return in.state();
        if (key.empty())
            return status ? Decoded::Complete : Decoded::Bad;
        if (!in.value(&value))
            return in.state();
        size_t n = 0;
        // A status that is not a number from 0 to 255 falls through to the last branch and makes
        // the reply Bad.
        if (key == "status" && number(value, 255, &n)) {
            r->status = static_cast<int>(n);
            status = true;
        } else if (key == "problem") {
            r->problems.push_back(value);
        } else {
            return Decoded::Bad;
        }
    }
}
