// ovidra-sandbox: the stand-in operator server. Grows with the sandbox.
#include <cstdio>

int main() {
    std::puts("ovidra-sandbox: nothing to serve yet");
    return 0;
}
