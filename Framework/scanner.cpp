#include "scanner.hpp"

#include <cmath>

namespace {

constexpr int END = BufferUtil::END_OF_INPUT;
// Decimal fraction digits beyond this are read and ignored.
constexpr int MAX_FRACTION_DIGITS = 9;

// Tab, line ends, the other control bytes up to 31, and the space.
inline bool isWhitespace(int c) { return c >= 9 && c <= 32; }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }

[[noreturn]] void unexpected(int c) {
    // The end of the input is named as the byte 0xFF.
    throw ParsingException(static_cast<char>(c == END ? 0xFF : c));
}

inline void skipWhitespace(BufferUtil &in) {
    while (isWhitespace(*in))
        ++in;
}

// The top weight must stand on the problem line itself.
inline void skipBlanks(BufferUtil &in) {
    int c;
    while ((c = *in) != '\n' && isWhitespace(c))
        ++in;
}

// Up to and including the line feed, or to the end of the input.
void skipLine(BufferUtil &in) {
    for (;;) {
        int c = *in;
        if (c == END)
            return;
        ++in;
        if (c == '\n')
            return;
    }
}

void eagerMatch(BufferUtil &in, const char *keyword) {
    for (const char *k = keyword; *k; ++k) {
        int c = *in;
        if (c != static_cast<unsigned char>(*k))
            unexpected(c);
        ++in;
    }
}

// The counts of a problem line are never used, so they are not kept.
void parseNatural(BufferUtil &in) {
    skipWhitespace(in);
    if (!isDigit(*in))
        unexpected(*in);
    while (isDigit(*in))
        ++in;
}

// A weight as written: the integer part, its sign kept apart so that
// "-0.5" stays negative, and whether it was the hard marker "h".
struct weight_t {
    long double magnitude = 0;
    bool negative = false;
    bool hard = false;
};

weight_t parseWeight(BufferUtil &in) {
    weight_t w;
    skipWhitespace(in);
    int c = *in;
    if (c == 'h') {
        ++in;
        w.hard = true;
        return w;
    }
    if (c == '-' || c == '+') {
        w.negative = c == '-';
        ++in;
        c = *in;
    }
    if (!isDigit(c))
        unexpected(c);
    while (isDigit(c = *in)) {
        w.magnitude = w.magnitude * 10 + (c - '0');
        ++in;
    }
    return w;
}

inline bool isFloatingPoint(BufferUtil &in) { return *in == '.'; }

// After the ".": at least one digit; the first nine count, the rest are cut.
void parseFloat(BufferUtil &in, weight_t &w) {
    ++in;
    int c = *in;
    if (!isDigit(c))
        unexpected(c);
    long fraction = 0;
    long scale = 1;
    for (int k = 0; isDigit(c = *in); ++in) {
        if (k < MAX_FRACTION_DIGITS) {
            fraction = fraction * 10 + (c - '0');
            scale *= 10;
            ++k;
        }
    }
    w.magnitude += static_cast<long double>(fraction) / scale;
}

long double readWeight(BufferUtil &in) {
    weight_t w = parseWeight(in);
    if (w.hard)
        return -1;
    if (isFloatingPoint(in))
        parseFloat(in, w);
    return w.negative ? -w.magnitude : w.magnitude;
}

// From the "c" up to the line feed or the end of the input, at most
// MAX_COMMENT_BYTES; then the rest of the line is skipped.
void readComment(BufferUtil &in, ClauseSink &sink) {
    if (!sink.keepsComments()) {
        skipLine(in);
        return;
    }
    char text[MAX_COMMENT_BYTES];
    size_t n = 0;
    int c;
    while (n < MAX_COMMENT_BYTES && (c = *in) != '\n' && c != END) {
        text[n++] = static_cast<char>(c);
        ++in;
    }
    // A cut in the middle of a UTF-8 character moves back to its start, so
    // a long comment of non-ASCII text still decodes.  A character that is
    // whole before the cut stays, even when a stray continuation byte
    // follows it.
    c = *in;
    if (n == MAX_COMMENT_BYTES && c != END && (c & 0xC0) == 0x80) {
        size_t lead = n;
        while (lead > 0 && n - lead < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            unsigned char b = static_cast<unsigned char>(text[lead - 1]);
            size_t length = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
            if (length > n - (lead - 1))
                n = lead - 1;
        }
    }
    sink.addComment(text, n);
    skipLine(in);
}

// One literal: an optional sign right before the digits, in the 32-bit
// range with its negation (a literal of magnitude 2^31 names no variable).
inline int parseInt(BufferUtil &in) {
    skipWhitespace(in);
    int c = *in;
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        ++in;
        c = *in;
    }
    if (!isDigit(c))
        unexpected(c);
    int64_t value = 0;
    while (isDigit(c = *in)) {
        value = value * 10 + (c - '0');
        if (value > INT32_MAX)
            unexpected(c);
        ++in;
    }
    return static_cast<int>(negative ? -value : value);
}

void problemLine(BufferUtil &in, bool weighted, scan_totals &totals) {
    eagerMatch(in, weighted ? "p wcnf" : "p cnf");
    parseNatural(in);
    parseNatural(in);
    if (!weighted)
        return;
    skipBlanks(in);
    int c = *in;
    if (c == '\n' || c == END)
        return;
    totals.topWeight = readWeight(in);
}

template <bool weighted>
void parseFile(BufferUtil &in, ClauseSink &sink, scan_totals &totals) {
    std::vector<int> literals;
    literals.reserve(LITERAL_BUFFER_ROOM);
    for (;;) {
        skipWhitespace(in);
        int c = *in;
        if (c == END)
            return;
        if (c == 'p') {
            problemLine(in, weighted, totals);
            continue;
        }
        if (c == 'c') {
            readComment(in, sink);
            continue;
        }
        long double weight = 0;
        if (weighted)
            weight = readWeight(in);
        int maxVar = readVector(in, literals);
        if (weighted && weight >= 0 && weight < totals.topWeight) {
            totals.sumSoftWeights += weight;
            rounded_value_t w{weight, 0};
            long double whole = std::trunc(weight);
            if (whole < 9223372036854775807.0L)
                w.rounded = static_cast<int64_t>(whole);
            sink.addSoftClause(w, literals);
        } else {
            sink.addClause(literals);
        }
        if (maxVar > totals.numVars)
            totals.numVars = maxVar;
        literals.clear();
    }
}

}  // namespace

int readVector(BufferUtil &in, std::vector<int> &literals) {
    int maxVar = 0;
    for (;;) {
        // Most literals lie wholly inside the block: read them straight
        // from it, and fall back to the cursor only for one that may run
        // on into the next block.
        const unsigned char *p = in.cursor();
        const unsigned char *const end = in.blockEnd();
        for (;;) {
            while (p < end && isWhitespace(*p))
                ++p;
            const unsigned char *const start = p;
            bool negative = false;
            if (p < end && (*p == '-' || *p == '+')) {
                negative = *p == '-';
                ++p;
            }
            if (p == end) {
                in.seek(start);
                break;
            }
            if (!isDigit(*p))
                unexpected(*p);
            int64_t value = 0;
            do {
                value = value * 10 + (*p - '0');
                if (value > INT32_MAX)
                    unexpected(*p);
                ++p;
            } while (p < end && isDigit(*p));
            if (p == end) {
                in.seek(start);
                break;
            }
            if (value == 0) {
                in.seek(p);
                return maxVar;
            }
            int lit = static_cast<int>(negative ? -value : value);
            literals.push_back(lit);
            if (value > maxVar)
                maxVar = static_cast<int>(value);
        }
        int lit = parseInt(in);
        if (lit == 0)
            return maxVar;
        literals.push_back(lit);
        int var = lit < 0 ? -lit : lit;
        if (var > maxVar)
            maxVar = var;
    }
}

bool isInteger(long double weight) { return weight - std::trunc(weight) < 1e-10L; }

void parseCNFFile(BufferUtil &in, ClauseSink &sink, scan_totals &totals) {
    parseFile<false>(in, sink, totals);
}

void parseWCNFFile(BufferUtil &in, ClauseSink &sink, scan_totals &totals) {
    parseFile<true>(in, sink, totals);
}
