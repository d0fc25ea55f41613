/*
 * Program entry; the return value of run_app becomes the exit status.
 */
#include "app/app.h"

int main(int argc, char** argv) { return varnok::run_app(argc, argv); }
