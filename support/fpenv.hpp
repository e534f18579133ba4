#pragma once
// Floating-point start-up: flush-to-zero and denormals-are-zero on, every
// floating-point exception masked. Called first in every program's main.
namespace tavren {
void init_floating_point();
}
