/*
 * The main() of test programs that need nothing before RunTestProgram.
 */
#include "TestProgram.h"

int main(int argc, char** argv) {
  return RunTestProgram(argc, argv);
}
