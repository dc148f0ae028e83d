/*
 * Sets the terminal's character set before run_cli sees the arguments.
 */
#include "app/cli.hpp"
#include "app/program_setup.hpp"

int main(int argc, char** argv) {
    tavrin::use_terminal_character_set();
    return tavrin::run_cli(argc, argv);
}
