// kestrio-keyring: the credential helper as a program of its own.
#include "guards/credential_helper.h"

int main(int argc, char** argv) { return kestrio::guards::run_credential_helper(argc - 1, argv + 1); }
