#include <cstdio>

int main() {
    std::puts("Deskloom: starting on the simulated Mac; the application shell is not built yet.");
    return 0;
}
