// Entry point of `kelvoran`; everything, including the crash report, is in host::run_program.
#include "host/application.hpp"

int main(int argc, char** argv) { return kelvoran_trading::host::run_program(argc, argv); }
