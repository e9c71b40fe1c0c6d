// The bare-library side of the binding benchmark: read a DIMACS file into
// memory (not timed), then time adding its clauses to CaDiCaL and solving.
#include <cadical.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: cadical_solve FILE.cnf\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::vector<std::vector<int>> clauses;
    std::vector<int> clause;
    std::string token;
    while (in >> token) {
        if (token == "c" || token == "p") {
            std::getline(in, token);
            continue;
        }
        int lit = std::stoi(token);
        if (lit == 0) {
            clauses.push_back(clause);
            clause.clear();
        } else {
            clause.push_back(lit);
        }
    }
    auto start = std::chrono::steady_clock::now();
    CaDiCaL::Solver solver;
    for (const auto &c : clauses) {
        for (int lit : c)
            solver.add(lit);
        solver.add(0);
    }
    int answer = solver.solve();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d %.6f\n", answer, seconds);
    return 0;
}
