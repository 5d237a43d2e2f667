/*
 * Hands the command line to VORezevoMain, whose result becomes the exit status.
 */
#include "vorezevo/VORezevoApp.h"

int main(int argc, char** argv) {
    return VORezevoMain(argc, argv);
}
