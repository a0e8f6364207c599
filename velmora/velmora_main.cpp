// The program's entry point. The main window arrives with the window layer
// and the shell; until then starting the program says so plainly.
#include <cstdio>

int main() {
  std::puts("Velmora: the main window is not built yet. The foundation libraries and their tests are.");
  return 0;
}
