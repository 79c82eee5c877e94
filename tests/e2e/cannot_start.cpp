// quorvel-cloud-update-broken: a release that ends with an error at once, as a program
// missing a library or built wrongly would. The update tests install it to see the
// previous program come back.
#include <cstdio>

int main() {
    std::fputs("error while running Quorvel Cloud: this build cannot start\n", stderr);
    return 101;
}
