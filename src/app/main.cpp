/*
 * Hands the command line to RunKorvanel and exits with its result.
 */
#include "Application.h"

int main(int argc, char** argv) {
    return RunKorvanel(argc, argv);
}
