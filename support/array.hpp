#pragma once
// Owned, contiguous arrays for the model's fields.
//
// Storage order: the first index runs fastest (element (i, j) of an nx x ny
// array sits at (j - lj) * nx + (i - li)). Lower bounds are 1 unless allocated
// with explicit bounds. Indexing is unchecked unless TAVREN_BOUNDS_CHECK is
// defined, in which case an out-of-range index throws std::out_of_range.
//
//        j (north)
//        ^
//   ny   | (1,ny) ... (nx,ny)
//        |   ...        ...
//    1   | (1,1)  ... (nx,1)
//        +------------------> i (east)

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace tavren {

struct Bounds {
    int lo = 1;
    int hi = 0;
    int extent() const { return hi >= lo ? hi - lo + 1 : 0; }
};

template <class T, int Rank> class Array {
    static_assert(Rank >= 1 && Rank <= 4, "arrays of rank 1 to 4");
    // std::vector<bool> has no contiguous storage: hold truth values as int.
    static_assert(!std::is_same_v<T, bool>, "use int for logical arrays");

  public:
    Array() = default;
    template <class... N>
    requires(sizeof...(N) == Rank) explicit Array(N... n) { allocate(n...); }

    // Allocate with lower bounds 1; every element is value-initialised (0).
    template <class... N>
    requires(sizeof...(N) == Rank) void allocate(N... n) {
        std::array<Bounds, Rank> b{};
        int k = 0;
        ((b[k++] = Bounds{1, static_cast<int>(n)}), ...);
        allocate_bounds(b);
    }

    // Allocate with explicit bounds per dimension, e.g. {{0, 10}, {1, 5}}.
    void allocate_bounds(const std::array<Bounds, Rank> &b, T value = T{}) {
        b_ = b;
        std::size_t total = 1;
        for (int d = 0; d < Rank; ++d) {
            const int e = b_[d].extent();
            if (e == 0)
                b_[d].hi = b_[d].lo - 1;
            stride_[d] = total;
            total *= static_cast<std::size_t>(e);
        }
        v_.assign(total, value);
        allocated_ = true;
    }

    void deallocate() {
        v_.clear();
        v_.shrink_to_fit();
        allocated_ = false;
        b_ = {};
    }

    bool allocated() const { return allocated_; }
    std::size_t size() const { return v_.size(); }
    int extent(int dim) const { return b_[dim - 1].extent(); }
    int lbound(int dim) const { return b_[dim - 1].lo; }
    int ubound(int dim) const { return b_[dim - 1].hi; }
    T *data() { return v_.data(); }
    const T *data() const { return v_.data(); }
    std::span<T> span() { return {v_.data(), v_.size()}; }
    std::span<const T> span() const { return {v_.data(), v_.size()}; }
    // Whole-array views, so that arrays pass straight to routines over spans.
    operator std::span<T>() { return span(); }
    operator std::span<const T>() const { return span(); }
    auto begin() { return v_.begin(); }
    auto end() { return v_.end(); }
    auto begin() const { return v_.begin(); }
    auto end() const { return v_.end(); }
    void fill(const T &value) { std::fill(v_.begin(), v_.end(), value); }
    // Element by zero-based storage offset.
    T &flat(std::size_t k) { return v_[k]; }
    const T &flat(std::size_t k) const { return v_[k]; }

    template <class... I>
    requires(sizeof...(I) == Rank) T &operator()(I... idx) {
        return v_[offset(static_cast<int>(idx)...)];
    }
    template <class... I>
    requires(sizeof...(I) == Rank) const T &operator()(I... idx) const {
        return v_[offset(static_cast<int>(idx)...)];
    }
    // Rank-1 convenience.
    T &operator[](int i) requires(Rank == 1) { return v_[offset(i)]; }
    const T &operator[](int i) const requires(Rank == 1) { return v_[offset(i)]; }

    bool operator==(const Array &o) const {
        return allocated_ == o.allocated_ && v_ == o.v_ && same_shape(o);
    }
    bool same_shape(const Array &o) const {
        for (int d = 0; d < Rank; ++d)
            if (b_[d].lo != o.b_[d].lo || b_[d].hi != o.b_[d].hi)
                return false;
        return true;
    }

  private:
    template <class... I> std::size_t offset(I... idx) const {
        const int ix[Rank] = {idx...};
        std::size_t off = 0;
        for (int d = 0; d < Rank; ++d) {
#ifdef TAVREN_BOUNDS_CHECK
            if (ix[d] < b_[d].lo || ix[d] > b_[d].hi)
                throw std::out_of_range("array index " + std::to_string(ix[d]) + " outside " +
                                        std::to_string(b_[d].lo) + ".." + std::to_string(b_[d].hi) +
                                        " in dimension " + std::to_string(d + 1));
#endif
            off += static_cast<std::size_t>(ix[d] - b_[d].lo) * stride_[d];
        }
        return off;
    }

    std::vector<T> v_;
    std::array<Bounds, Rank> b_{};
    std::array<std::size_t, Rank> stride_{};
    bool allocated_ = false;
};

template <class T> using Array1 = Array<T, 1>;
template <class T> using Array2 = Array<T, 2>;
template <class T> using Array3 = Array<T, 3>;

} // namespace tavren
