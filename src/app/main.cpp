#include "app/cli.hpp"

int main(int argc, char** argv) { return tavrin::run_cli(argc, argv); }
