#include "fpenv.hpp"

#include <cfenv>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tavren {
void init_floating_point() {
    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
    unsigned csr = _mm_getcsr();
    csr |= 0x1F80u; // mask all six exceptions
    csr |= 0x8000u; // flush to zero
    csr |= 0x0040u; // denormals are zero
    _mm_setcsr(csr);
#endif
}
} // namespace tavren
