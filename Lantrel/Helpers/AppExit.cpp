#include "Lantrel/Helpers/AppExit.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void exitAppWithSuccess() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}
