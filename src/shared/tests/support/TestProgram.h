#pragma once

// The body of every test program's main(): runs a test child when asked
// for one, otherwise the tests. Programs whose main() must do something
// first (such as CEF's sub-process road) call it themselves.
int RunTestProgram(int argc, char** argv);
