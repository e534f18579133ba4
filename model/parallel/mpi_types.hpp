#pragma once
// The MPI datatype of each element type the exchanges carry: integers and
// logicals as MPI_INT, 4-byte reals as MPI_FLOAT, 8-byte reals as MPI_DOUBLE,
// text as MPI_CHAR (the same sizes as the model's element types).
#include <mpi.h>

#include <type_traits>

namespace module_mpp_land {
template <class T> MPI_Datatype mpi_type() {
    if constexpr (std::is_same_v<T, int>)
        return MPI_INT;
    else if constexpr (std::is_same_v<T, float>)
        return MPI_FLOAT;
    else if constexpr (std::is_same_v<T, double>)
        return MPI_DOUBLE;
    else {
        static_assert(std::is_same_v<T, char>, "no MPI type for this element");
        return MPI_CHAR;
    }
}
} // namespace module_mpp_land
