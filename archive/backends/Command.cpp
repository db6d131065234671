// Console-style command lines: tokens, switches, the archive, the folder and the names.
#include "ArcBackend.h"

#include <algorithm>
#include <cstring>

namespace arcbackend {

// Scans left to right, toggling a quote state at each double quote and keeping every other byte,
// so ab"c d"e yields the single token abc de marked quoted. A pair of quotes with nothing between
// them yields an empty quoted token, and an unclosed quote runs to the end of the line.
std::vector<Token> tokenize(const char *line)
{
    std::vector<Token> tokens;
    if (!line)
        return tokens;
    const char *p = line;
    while (*p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        Token t;
        bool inQuote = false;
        while (*p && (inQuote || (*p != ' ' && *p != '\t'))) {
            if (*p == '"') {
                inQuote = !inQuote;
                t.quoted = true;
            } else {
                t.text += *p;
            }
            ++p;
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

static bool startsWith(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

Command parseCommand(const char *line, const Dialect &dialect)
{
    Command cmd;
    std::vector<Token> tokens = tokenize(line);
    size_t i = 0;
    if (dialect.hasCommandWord && i < tokens.size())
        cmd.word = tokens[i++].text;
    bool haveArchive = false;
    std::vector<std::string> positional;
    for (; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        // Dash tokens count as switches only until the archive is known. A quoted one also needs a
        // dialect prefix, so a quoted "-x.zip" stays a name.
        if (!haveArchive && !t.text.empty() && t.text[0] == '-') {
            bool isSwitch = !t.quoted;
            for (const std::string &q : dialect.quotedSwitches)
                isSwitch = isSwitch || startsWith(t.text, q);
            if (isSwitch) {
                if (!dialect.archiveSwitch.empty() && t.text == dialect.archiveSwitch) {
                    // The value is taken only when a token follows; a trailing archive or folder
                    // switch is dropped without a trace.
                    if (i + 1 < tokens.size()) {
                        cmd.archive = tokens[++i].text;
                        haveArchive = true;
                    }
                } else if (!dialect.folderSwitch.empty() && t.text == dialect.folderSwitch) {
                    if (i + 1 < tokens.size())
                        cmd.folder = tokens[++i].text;
                } else {
                    cmd.switches.push_back(t.text);
                }
                continue;
            }
        }
        if (t.text.empty())
            continue; // what an empty user option or file list leaves
        if (!dialect.archiveSwitch.empty()) {
            // TAR style: the archive and folder come with their switches; the rest are names.
            if (t.text == dialect.folderSwitch && i + 1 < tokens.size()) {
                cmd.folder = tokens[++i].text;
                continue;
            }
            cmd.files.push_back(t.text);
            continue;
        }
        positional.push_back(t.text);
        haveArchive = true;
    }
    if (dialect.archiveSwitch.empty() && !positional.empty()) {
        cmd.archive = positional[0];
        size_t first = 1;
        // back() is safe because empty tokens were skipped. "a.zip out/ x.txt" gives folder out/
        // and the single name x.txt; a trailing backslash counts as well.
        if (positional.size() > 1 && (positional[1].back() == '/' || positional[1].back() == '\\')) {
            cmd.folder = positional[1];
            first = 2;
        }
        cmd.files.assign(positional.begin() + first, positional.end());
    }
    return cmd;
}

bool hasSwitch(const Command &cmd, const std::string &sw)
{
    return std::find(cmd.switches.begin(), cmd.switches.end(), sw) != cmd.switches.end();
}

void writeReport(const std::string &text, char *output, uint32_t size)
{
    if (!output || size == 0)
        return;
    // Truncates to size - 1 bytes so the terminator always fits: with size 4, "abcdef" becomes
    // "abc".
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(output, text.data(), n);
    output[n] = '\0';
}
} // namespace arcbackend
