/*
 * Prints messages on standard output and ends the program, the fatal error writing its line before
 * it takes the plain abort's exit.
 */
#include "coupled_build/module_zom_utilities.hpp"

#include <cstdlib>
#include <iostream>

#include "support/hydro_stop.hpp"

namespace module_zom_utilities {

void zom_message(std::string_view message) {
    std::cout << ' ' << tavren::trim_trailing(message) << '\n';
}

void zom_debug(int /*level*/, std::string_view message) {
    zom_message(message);
}

void zom_abort() {
    // Earlier messages go out before the abort text.
    std::cout.flush();
    std::cerr << "zom_abort" << std::endl;
    std::exit(1);
}

void zom_error_fatal(std::string_view message) {
    std::cout << ' ' << "FATAL ERROR: " << tavren::trim_trailing(message) << std::endl;
    zom_abort();
}

} // namespace module_zom_utilities
