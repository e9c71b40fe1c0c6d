// The reference side of the loader benchmark: CaDiCaL's own DIMACS parser
// reading a file straight into a solver.  Prints the seconds it took.
//
//   cadical_read_dimacs FILE.cnf
#include <cadical.hpp>

#include <chrono>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cadical_read_dimacs FILE.cnf\n");
        return 2;
    }
    CaDiCaL::Solver solver;
    solver.set("quiet", 1);
    int vars = 0;
    auto start = std::chrono::steady_clock::now();
    const char *error = solver.read_dimacs(argv[1], vars, 1);
    auto stop = std::chrono::steady_clock::now();
    if (error) {
        std::fprintf(stderr, "cadical_read_dimacs: %s\n", error);
        return 1;
    }
    std::printf("%.6f\n", std::chrono::duration<double>(stop - start).count());
    std::fprintf(stderr, "vars %d clauses %ld\n", vars, static_cast<long>(solver.irredundant()));
    return 0;
}
