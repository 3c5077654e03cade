// Nuvra's start: all of it lives in ui/, where the start-up benchmark starts the same way.

#include "ui/startup.h"

int main() {
    return nuvra::runNuvra();
}
