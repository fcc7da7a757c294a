#include "exec/columns.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>

namespace {

// The next character of text from byte at: its length in bytes and its
// display columns.
struct Glyph {
    std::size_t bytes;
    int cols;
    wchar_t wc = 0;
};

Glyph glyphAt(const std::string& text, std::size_t at) {
    std::mbstate_t state{};
    wchar_t wc = 0;
    const std::size_t n = std::mbrtowc(&wc, text.data() + at, text.size() - at, &state);
    // Not a character of this locale: one byte, one column.
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0)
        return {1, 1};
    const int cols = wcwidth(wc);
    return {n, cols < 0 ? 1 : cols, wc};
}

// Characters a line does not start with (closing marks, small kana, the
// prolonged sound mark) and those it does not end with (opening marks).
bool noBreakBefore(wchar_t c) {
    static const std::wstring closing =
        L"\u3001\u3002\uff0c\uff0e\u30fb\uff1a\uff1b\uff1f\uff01\u30fc\uff09\u300d\u300f\u3011\u3015\u3009"
        L"\u300b\u201d\u2019\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u30a1\u30a3\u30a5\u30a7"
        L"\u30a9\u30c3\u30e3\u30e5\u30e7)]}!?,.:;";
    return closing.find(c) != std::wstring::npos;
}

bool noBreakAfter(wchar_t c) {
    static const std::wstring opening = L"\u300c\u300e\uff08\u3010\u3014\u3008\u300a\u201c\u2018([{";
    return opening.find(c) != std::wstring::npos;
}

// A word (no blanks) in pieces between which a line may break: next to a
// wide character, as text without blanks between its words (Japanese)
// breaks, unless a mark forbids it.
std::vector<std::string> breakablePieces(const std::string& w) {
    std::vector<std::string> pieces;
    Glyph before{0, 0};
    for (std::size_t at = 0; at < w.size();) {
        const Glyph g = glyphAt(w, at);
        const bool breaks = at > 0 && (before.cols > 1 || g.cols > 1) && !noBreakBefore(g.wc) && !noBreakAfter(before.wc);
        if (pieces.empty() || breaks)
            pieces.emplace_back();
        pieces.back().append(w, at, g.bytes);
        // A combining character keeps the one before it.
        if (g.cols > 0)
            before = g;
        at += g.bytes;
    }
    return pieces;
}

// Fills lines of at most width columns, each starting with indent.
class Filler {
public:
    Filler(std::vector<std::string>& out, std::string indent, int width)
        : out_(out), indent_(std::move(indent)), indentCols_(static_cast<int>(indent_.size())), width_(width) {
        start();
    }

    // A word: a blank before it, unless it starts the line.
    void word(const std::string& w) {
        const std::vector<std::string> pieces = breakablePieces(w);
        place(pieces.front(), true);
        for (std::size_t i = 1; i < pieces.size(); ++i)
            place(pieces[i], false);
    }

    void finish() {
        if (!bare_)
            flush();
    }

private:
    void place(const std::string& w, bool blankBefore) {
        const int cols = display_width(w);
        const int gap = blankBefore ? 1 : 0;
        if (!bare_ && cols_ + gap + cols <= width_) {
            if (blankBefore)
                line_ += ' ';
            line_ += w;
            cols_ += gap + cols;
            return;
        }
        if (!bare_)
            flush();
        if (cols_ + cols <= width_) {
            line_ += w;
            cols_ += cols;
            bare_ = false;
            return;
        }
        // Longer than a line: cut between characters.
        for (std::size_t at = 0; at < w.size();) {
            const Glyph g = glyphAt(w, at);
            if (!bare_ && cols_ + g.cols > width_)
                flush();
            line_.append(w, at, g.bytes);
            cols_ += g.cols;
            bare_ = false;
            at += g.bytes;
        }
    }

    void start() {
        line_ = indent_;
        cols_ = indentCols_;
        bare_ = true;
    }
    void flush() {
        out_.push_back(line_);
        start();
    }

    std::vector<std::string>& out_;
    std::string indent_;
    int indentCols_;
    int width_;
    std::string line_;
    int cols_ = 0;
    bool bare_ = true;  // nothing but the indent yet
};

void wrapLine(const std::string& line, int width, std::vector<std::string>& out) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) {
        out.emplace_back();
        return;
    }
    // A line that fits stays as it is: blanks inside it may line things up.
    const std::string trimmed = line.substr(0, line.find_last_not_of(' ') + 1);
    if (display_width(trimmed) <= width) {
        out.push_back(trimmed);
        return;
    }
    // An indent takes at most half a line, and leaves room for a wide character.
    const int indent = std::min({static_cast<int>(first), width / 2, std::max(width - 2, 0)});
    Filler filler(out, std::string(static_cast<std::size_t>(indent), ' '), width);
    for (std::size_t at = first; at < line.size();) {
        std::size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        filler.word(line.substr(at, end - at));
        at = line.find_first_not_of(' ', end);
        if (at == std::string::npos)
            break;
    }
    filler.finish();
}

}  // namespace

int display_width(const std::string& text) {
    int cols = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Glyph g = glyphAt(text, at);
        cols += g.cols;
        at += g.bytes;
    }
    return cols;
}

std::vector<std::string> wrap_text(const std::string& text, int width) {
    width = std::max(width, 1);
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', at);
        wrapLine(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at), width, out);
        if (nl == std::string::npos)
            return out;
        at = nl + 1;
    }
}

std::string fit_columns(const std::string& text, int cols) {
    int used = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const Glyph g = glyphAt(text, at);
        if (used + g.cols > cols)
            break;
        used += g.cols;
        at += g.bytes;
    }
    return text.substr(0, at);
}

std::size_t char_bytes(const std::string& text, std::size_t at) {
    return glyphAt(text, at).bytes;
}
