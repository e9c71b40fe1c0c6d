// A self-contained fuzz driver for compilers without libFuzzer: feeds
// random and mutated DIMACS inputs to the scanner check for a bounded
// number of iterations.
//
//   fuzz_driver [iterations] [seed] [seed files...]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "scanner_check.hpp"

namespace {

const char *const BUILTIN_SEEDS[] = {
    "p cnf 3 2\n1 -2 0\n2 3 0\n",
    "c hello\r\np cnf 5 1\r\n1 2 0 c note\r\n-3\n4\n0\n",
    "p wcnf 3 3 10\n10 1 2 0\n3 -1 0\n12 2 0\n2.5 3 0\n-0 1 0\n-0.5 1 0\n",
    "h 1 2 0\n3.0000000001 -1 0\n0 1 0\nh-3 0\n",
    "c\ncx\nc  two blanks\nc \nc\tt\n1 0\nc",
    "p wcnf 2 2\n5 1 0\n",
};

// Pieces that reach the scanner's branches more often than random bytes.
const char *const TOKENS[] = {
    "p cnf ", "p wcnf ", "c", "h", "0", " 0\n", "-", "+", ".", "\n", "\r\n", "\t", " ",
    "2147483647", "2147483648", "-2147483648", "36893488147419103232", "999999999999",
    "1.5", "0.0000000001", "\xff", "\x80", "\xc3\xa9", "\xef\xbb\xbf", "%", "\x00",
};

std::string mutate(std::string s, std::mt19937_64 &rng) {
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % (n ? n : 1)); };
    int steps = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < steps; ++i) {
        switch (rng() % 7) {
        case 0:  // random byte
            s.insert(s.begin() + static_cast<long>(pick(s.size() + 1)), static_cast<char>(rng()));
            break;
        case 1: {  // a token
            const char *t = TOKENS[pick(sizeof TOKENS / sizeof *TOKENS)];
            std::string token = *t ? std::string(t) : std::string(1, '\0');
            s.insert(pick(s.size() + 1), token);
            break;
        }
        case 2:  // erase a range
            if (!s.empty()) {
                size_t at = pick(s.size());
                s.erase(at, 1 + pick(8));
            }
            break;
        case 3:  // flip a bit
            if (!s.empty())
                s[pick(s.size())] ^= static_cast<char>(1 << (rng() % 8));
            break;
        case 4:  // repeat a slice
            if (!s.empty() && s.size() < 4096) {
                size_t at = pick(s.size());
                std::string slice = s.substr(at, 1 + pick(64));
                s.insert(pick(s.size() + 1), slice);
            }
            break;
        case 5:  // a long comment, for the 255-byte cut
            s.insert(pick(s.size() + 1), "c " + std::string(240 + pick(40), "\xc3\xa9"[rng() % 2]) + "\n");
            break;
        default:  // a random number
            s.insert(pick(s.size() + 1), std::to_string(static_cast<long long>(rng() % 100000) - 50000) + " ");
            break;
        }
    }
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    std::vector<std::string> seeds(std::begin(BUILTIN_SEEDS), std::end(BUILTIN_SEEDS));
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::mt19937_64 rng(seed);
    for (long i = 0; i < iterations; ++i) {
        std::string input = mutate(seeds[rng() % seeds.size()], rng);
        if (rng() % 50 == 0)  // keep interesting inputs as new seeds
            seeds.push_back(input);
        // the control byte: format, block size and file route (mostly none,
        // since the file routes are slow)
        uint8_t control = static_cast<uint8_t>(rng() % 16);
        if (rng() % 16 == 0)
            control |= static_cast<uint8_t>((1 + rng() % 3) << 4);
        input.insert(input.begin(), static_cast<char>(control));
        check_scanner_input(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    }
    std::printf("fuzz_driver: %ld inputs, no property broken\n", iterations);
    return 0;
}
