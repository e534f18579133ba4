// Tridiagonal solvers of the two-dimensional groundwater step: the serial
// Thomas algorithm and the two-stage solve of lines shared by several
// processes along a process row or column.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "model/parallel/mpp_tridiag_comm.hpp"
#include "model/routing/module_gw_gw2d.hpp"

namespace module_gw_gw2d {

namespace {

// Element k of line `line` of a solver array: direction 1 runs along the
// columns of row `line`, direction 2 along the rows of column `line`.
struct LineOf {
    int direction;
    // Solver arrays hold r fastest, so in direction 2 consecutive k are adjacent in memory, while
    // in direction 1 each step of k skips a whole column. The const overload serves the
    // coefficient arrays, which are only read.
    float &operator()(Array2<float> &a, int line, int k) const {
        return direction == 1 ? a(line, k) : a(k, line);
    }
    float operator()(const Array2<float> &a, int line, int k) const {
        return direction == 1 ? a(line, k) : a(k, line);
    }
};

constexpr int tag_x = 45;
constexpr int tag_y = 46;

// The second stage for lines of length n (n >= 2), `lines` of them, along
// Cartesian dimension dim; pairs travel as all coefficients, then all values.
void parsolve(Array2<float> &P, Array2<float> &Q, Array2<float> &X, int position, int n, int lines,
              int count, int direction, int dim, int tag) {
    const LineOf at{direction};
    int prev = -1, next = -1;
    // prev stays -1 unless the call sets it. The branches below only use prev when position > 1
    // and next when position < count, so an end of the line never addresses a missing neighbour.
    module_mpp_land::mpp_line_neighbours(dim, prev, next);
    const std::size_t L = static_cast<std::size_t>(lines);
    std::vector<float> out(2 * L), in_prev(2 * L), in_next(2 * L);
    // Per line: first and last unknowns and the frame values.
    std::vector<float> x1(L), xn(L), x0(L), xn1(L);
    // Per line: the intermediate relations (a, b) or (c, e).
    std::vector<float> r1(L), r2(L);
    // The line is solved from both ends towards the middle: segments 1..h pass relations up,
    // h+1..count pass them down, and the known ends then travel back outwards. With count = 5, h =
    // 2, so segments 1 and 2 work forwards and 5, 4, 3 backwards, and 2 and 3 meet.
    const int h = count / 2;

    if (position <= h) {
        if (position == 1) {
            for (int l = 1; l <= lines; ++l) {
                // A relation (q, y) sent upwards means x_n = y - q x_n+1. The first segment has no
                // left neighbour, so its last row from sub_n_form already has this form.
                out[l - 1] = at(Q, l, n);
                out[L + l - 1] = at(X, l, n);
            }
        } else {
            // Waits until the previous segment has eliminated everything to its left, which makes
            // the forward half a chain: segment 2 cannot start before segment 1 has sent.
            module_mpp_land::mpp_line_recv(in_prev, prev, tag);
            for (int l = 1; l <= lines; ++l) {
                const float qL = in_prev[l - 1], yL = in_prev[L + l - 1];
                // Puts x_0 = yL - qL x_1 into the first row, x_1 + P_1 x_0 + Q_1 x_n = X_1, giving
                // x_1 = a - b x_n. Putting that into the last row leaves x_n in terms of x_n+1
                // alone, the pair sent on.
                const float s = 1.0f - at(P, l, 1) * qL;
                const float a = (at(X, l, 1) - at(P, l, 1) * yL) / s;
                const float b = at(Q, l, 1) / s;
                const float t = 1.0f - at(P, l, n) * b;
                r1[l - 1] = a;
                r2[l - 1] = b;
                out[l - 1] = at(Q, l, n) / t;
                out[L + l - 1] = (at(X, l, n) - at(P, l, n) * a) / t;
            }
        }
        // For segment h this swaps relations with segment h+1. For an earlier segment the answer
        // comes only after the next one has solved its ends, so the send here must come first, or
        // both would wait for each other.
        module_mpp_land::mpp_line_exchange(out, in_next, next, tag);
        for (int l = 1; l <= lines; ++l) {
            const float q = out[l - 1], y = out[L + l - 1];
            const float pR = in_next[l - 1], yR = in_next[L + l - 1];
            // Solves x_n = y - q x_n+1 together with x_n+1 = yR - pR x_n. With q = pR = 0.5 and y
            // = yR = 3, x_n = (3 - 1.5) / 0.75 = 2 and x_n+1 = 3 - 1 = 2.
            xn[l - 1] = (y - q * yR) / (1.0f - q * pR);
            xn1[l - 1] = yR - pR * xn[l - 1];
        }
        if (position > 1) {
            for (int l = 1; l <= lines; ++l) {
                const float qL = in_prev[l - 1], yL = in_prev[L + l - 1];
                x1[l - 1] = r1[l - 1] - r2[l - 1] * xn[l - 1];
                x0[l - 1] = yL - qL * x1[l - 1];
                // A zero coefficient turns the pair into a plain value: the previous segment then
                // reads x_n+1 = yR, and its same two-equation formula reduces to y - q yR.
                out[l - 1] = 0.0f;
                out[L + l - 1] = x1[l - 1];
            }
            module_mpp_land::mpp_line_send(out, prev, tag);
        } else {
            for (int l = 1; l <= lines; ++l)
                x1[l - 1] = at(X, l, 1) - at(Q, l, 1) * xn[l - 1];
        }
    } else {
        if (position == count) {
            for (int l = 1; l <= lines; ++l) {
                // Mirror image of the forward half: a relation (p, y) sent downwards means x_1 = y
                // - p x_0.
                out[l - 1] = at(P, l, 1);
                out[L + l - 1] = at(X, l, 1);
            }
        } else {
            module_mpp_land::mpp_line_recv(in_next, next, tag);
            for (int l = 1; l <= lines; ++l) {
                const float pR = in_next[l - 1], yR = in_next[L + l - 1];
                // The last row is reduced first here, to x_n = c - e x_1, using the next segment's
                // x_n+1 = yR - pR x_n. The first row then depends on x_0 only.
                const float s = 1.0f - at(Q, l, n) * pR;
                const float c = (at(X, l, n) - at(Q, l, n) * yR) / s;
                const float e = at(P, l, n) / s;
                const float t = 1.0f - at(Q, l, 1) * e;
                r1[l - 1] = c;
                r2[l - 1] = e;
                out[l - 1] = at(P, l, 1) / t;
                out[L + l - 1] = (at(X, l, 1) - at(Q, l, 1) * c) / t;
            }
        }
        // Segment h+1 meets segment h here. Later segments receive a zero coefficient and the
        // final x_0 once their previous segment is solved.
        module_mpp_land::mpp_line_exchange(out, in_prev, prev, tag);
        for (int l = 1; l <= lines; ++l) {
            const float p = out[l - 1], y = out[L + l - 1];
            const float qL = in_prev[l - 1], yL = in_prev[L + l - 1];
            x1[l - 1] = (y - p * yL) / (1.0f - p * qL);
            x0[l - 1] = yL - qL * x1[l - 1];
        }
        if (position < count) {
            for (int l = 1; l <= lines; ++l) {
                const float pR = in_next[l - 1], yR = in_next[L + l - 1];
                xn[l - 1] = r1[l - 1] - r2[l - 1] * x1[l - 1];
                xn1[l - 1] = yR - pR * xn[l - 1];
                out[l - 1] = 0.0f;
                out[L + l - 1] = xn[l - 1];
            }
            module_mpp_land::mpp_line_send(out, next, tag);
        } else {
            for (int l = 1; l <= lines; ++l)
                xn[l - 1] = at(X, l, n) - at(P, l, n) * x1[l - 1];
        }
    }

    for (int l = 1; l <= lines; ++l) {
        // Both end unknowns are final by now, so each interior point follows from its own relation
        // without further messages. With n = 2 this loop is empty.
        for (int k = 2; k <= n - 1; ++k)
            at(X, l, k) = at(X, l, k) - at(P, l, k) * x1[l - 1] - at(Q, l, k) * xn[l - 1];
        at(X, l, 1) = x1[l - 1];
        at(X, l, n) = xn[l - 1];
        // The outer frame of the first and last segments has no neighbour value to take, and x0 or
        // xn1 was not computed there, so it is left as it was.
        if (position > 1)
            at(X, l, 0) = x0[l - 1];
        if (position < count)
            at(X, l, n + 1) = xn1[l - 1];
    }
}

} // namespace

void sub_tri_solv(int ncols, int nrows, const Array2<float> &A, const Array2<float> &B,
                  const Array2<float> &C, const Array2<float> &D, Array2<float> &X,
                  Array2<float> &R, Array1<float> &V1, Array1<float> &V2, int direction) {
    if (direction != 1 && direction != 2)
        return;
    const LineOf at{direction};
    const int lines = direction == 1 ? nrows : ncols;
    const int n = direction == 1 ? ncols : nrows;
    Array1<float> &V = direction == 1 ? V1 : V2;
    if (n < 1)
        return;
    // Both directions run the same elimination; only the loop nesting differs, to keep memory
    // access contiguous. This is why V1 must hold one reciprocal pivot per row here, where
    // direction 2 needs just a scalar.
    if (direction == 1) {
        // Rows are contiguous across the lines: advance all lines together.
        for (int r = 1; r <= nrows; ++r) {
            V1(r) = 1.0f / B(r, 1);
            X(r, 1) = D(r, 1) * V1(r);
        }
        for (int c = 2; c <= ncols; ++c)
            for (int r = 1; r <= nrows; ++r) {
                // R keeps the scaled super-diagonal for the back substitution. It must be formed
                // before V1 is replaced, since it needs the pivot of the previous column.
                R(r, c - 1) = C(r, c - 1) * V1(r);
                // No pivoting takes place, so the reduced diagonal must stay away from zero; a
                // diagonally dominant system ensures that.
                V1(r) = 1.0f / (B(r, c) - R(r, c - 1) * A(r, c));
                X(r, c) = (D(r, c) - A(r, c) * X(r, c - 1)) * V1(r);
            }
        for (int c = ncols - 1; c >= 1; --c)
            for (int r = 1; r <= nrows; ++r)
                X(r, c) = X(r, c) - R(r, c) * X(r, c + 1);
        return;
    }
    // Columns are contiguous along each line.
    for (int l = 1; l <= lines; ++l) {
        float v = 1.0f / at(B, l, 1);
        at(X, l, 1) = at(D, l, 1) * v;
        for (int k = 2; k <= n; ++k) {
            at(R, l, k - 1) = at(C, l, k - 1) * v;
            v = 1.0f / (at(B, l, k) - at(R, l, k - 1) * at(A, l, k));
            at(X, l, k) = (at(D, l, k) - at(A, l, k) * at(X, l, k - 1)) * v;
        }
        for (int k = n - 1; k >= 1; --k)
            at(X, l, k) = at(X, l, k) - at(R, l, k) * at(X, l, k + 1);
        V(l) = v;
    }
}

void sub_n_form(int ncols, int nrows, const Array2<float> &A, const Array2<float> &B,
                const Array2<float> &C, const Array2<float> &D, Array2<float> &P, Array2<float> &Q,
                Array2<float> &X, Array2<float> &R, Array1<float> &V1, Array1<float> &V2,
                int position, int count, int direction) {
    if (direction != 1 && direction != 2)
        return;
    const LineOf at{direction};
    const int lines = direction == 1 ? nrows : ncols;
    const int n = direction == 1 ? ncols : nrows;
    Array1<float> &V = direction == 1 ? V1 : V2;
    if (n < 2)
        return;
    // The relations left behind are x_k + P_k x_1 + Q_k x_n = X_k inside the segment, x_1 + P_1
    // x_0 + Q_1 x_n = X_1 for its first row and x_n + P_n x_1 + Q_n x_n+1 = X_n for its last.
    // parsolve relies on exactly these signs.
    for (int l = 1; l <= lines; ++l) {
        float beta = 0.0f;
        if (position == 1) {
            beta = 1.0f / at(B, l, 1);
            at(X, l, 1) = at(D, l, 1) * beta;
            // Elimination stops at n - 1 so that x_n stays a parameter of the rows above it.
            for (int k = 2; k <= n - 1; ++k) {
                at(R, l, k - 1) = at(C, l, k - 1) * beta;
                beta = 1.0f / (at(B, l, k) - at(A, l, k) * at(R, l, k - 1));
                at(X, l, k) = (at(D, l, k) - at(A, l, k) * at(X, l, k - 1)) * beta;
            }
            at(R, l, n - 1) = at(C, l, n - 1) * beta;
            at(Q, l, n - 1) = at(R, l, n - 1);
            for (int k = n - 2; k >= 1; --k) {
                at(X, l, k) = at(X, l, k) - at(R, l, k) * at(X, l, k + 1);
                at(Q, l, k) = -at(R, l, k) * at(Q, l, k + 1);
            }
            // Row n is closed after the back substitution, because it needs x_n-1 expressed
            // through x_n alone: x_n-1 = X_n-1 - Q_n-1 x_n.
            beta = 1.0f / (at(B, l, n) - at(A, l, n) * at(Q, l, n - 1));
            at(X, l, n) = (at(D, l, n) - at(A, l, n) * at(X, l, n - 1)) * beta;
            at(Q, l, n) = at(C, l, n) * beta;
            for (int k = 1; k <= n; ++k)
                at(P, l, k) = 0.0f;
        } else if (position < count && n == 2) {
            // With two unknowns both rows are ends and there is no interior row to eliminate, so
            // dividing by the diagonal already gives the required relations.
            for (int k = 1; k <= 2; ++k) {
                const float b = at(B, l, k);
                at(X, l, k) = at(D, l, k) / b;
                at(P, l, k) = at(A, l, k) / b;
                at(Q, l, k) = at(C, l, k) / b;
            }
            beta = 1.0f / at(B, l, 2);
        } else {
            // Interior or last segment: row 1 only normalised, rows 2.. eliminated
            // with x_1 as a parameter.
            const bool last = position == count;
            const float r1 = at(C, l, 1) / at(B, l, 1);
            const float e1 = at(D, l, 1) / at(B, l, 1);
            const float f1 = at(A, l, 1) / at(B, l, 1);
            at(R, l, 1) = r1;
            // The last segment eliminates through row n, as nothing follows it; an interior one
            // keeps row n aside because it couples to x_n+1.
            const int kend = last ? n : n - 1;
            beta = 1.0f / at(B, l, 2);
            at(X, l, 2) = at(D, l, 2) * beta;
            at(P, l, 2) = at(A, l, 2) * beta;
            for (int k = 3; k <= kend; ++k) {
                at(R, l, k - 1) = at(C, l, k - 1) * beta;
                beta = 1.0f / (at(B, l, k) - at(A, l, k) * at(R, l, k - 1));
                at(X, l, k) = (at(D, l, k) - at(A, l, k) * at(X, l, k - 1)) * beta;
                // The right side of row 2 carries the x_1 term, and each later row inherits it
                // through its sub-diagonal, hence the change of sign at each step.
                at(P, l, k) = -at(A, l, k) * at(P, l, k - 1) * beta;
            }
            if (last) {
                at(Q, l, n) = at(C, l, n) * beta;
                for (int k = n - 1; k >= 2; --k) {
                    at(X, l, k) = at(X, l, k) - at(R, l, k) * at(X, l, k + 1);
                    at(P, l, k) = at(P, l, k) - at(R, l, k) * at(P, l, k + 1);
                }
                // The back substitution started from row n itself, so these rows depend on x_1
                // only.
                for (int k = 1; k <= n - 1; ++k)
                    at(Q, l, k) = 0.0f;
                // Row 1 still contains x_2. Replacing it by X_2 - P_2 x_1 moves a part of x_1 to
                // the diagonal, which gives the divisor s.
                const float s = 1.0f - r1 * at(P, l, 2);
                at(X, l, 1) = (e1 - r1 * at(X, l, 2)) / s;
                at(P, l, 1) = f1 / s;
            } else {
                at(R, l, n - 1) = at(C, l, n - 1) * beta;
                at(Q, l, n - 1) = at(R, l, n - 1);
                for (int k = n - 2; k >= 2; --k) {
                    at(X, l, k) = at(X, l, k) - at(R, l, k) * at(X, l, k + 1);
                    at(P, l, k) = at(P, l, k) - at(R, l, k) * at(P, l, k + 1);
                    at(Q, l, k) = -at(R, l, k) * at(Q, l, k + 1);
                }
                // As for the last segment, but x_2 also depends on x_n, which gives row 1 its Q
                // term.
                const float s = 1.0f - r1 * at(P, l, 2);
                at(X, l, 1) = (e1 - r1 * at(X, l, 2)) / s;
                at(P, l, 1) = f1 / s;
                at(Q, l, 1) = -r1 * at(Q, l, 2) / s;
                // Row n comes last since it needs the finished relation of row n - 1, whose x_n
                // share joins the diagonal and whose x_1 share becomes P_n.
                const float t = at(B, l, n) - at(A, l, n) * at(Q, l, n - 1);
                at(X, l, n) = (at(D, l, n) - at(A, l, n) * at(X, l, n - 1)) / t;
                at(P, l, n) = -at(A, l, n) * at(P, l, n - 1) / t;
                at(Q, l, n) = at(C, l, n) / t;
                beta = 1.0f / t;
            }
        }
        V(l) = beta;
    }
}

void parxsolv1(Array2<float> &P, Array2<float> &Q, Array2<float> &X, int position, int ncols,
               int nrows, int count) {
    parsolve(P, Q, X, position, ncols, nrows, count, 1, 1, tag_x);
}

void parysolv1(Array2<float> &P, Array2<float> &Q, Array2<float> &X, int position, int ncols,
               int nrows, int count) {
    // Lines are columns here, so the line length is nrows and the number of lines ncols, the
    // reverse of the x solve.
    parsolve(P, Q, X, position, nrows, ncols, count, 2, 0, tag_y);
}

void scopy(int n, const float *sx, int incx, float *sy, int incy) {
    // A zero or negative source step would never reach n, so nothing is copied.
    if (incx <= 0)
        return;
    int iy = 0;
    // n bounds the source index and is not a count of elements as in BLAS: n = 5, incx = 2, incy =
    // 1 copies sx[0], sx[2], sx[4] to sy[0..2].
    for (int ix = 0; ix < n; ix += incx) {
        sy[iy] = sx[ix];
        iy += incy;
    }
}

void trdiagsolve(const float *a, const float *b, const float *c, const float *d, float *x, int n) {
    if (n < 1)
        return;
    // The intermediate results live in local vectors and x is written only after all inputs have
    // been read, so x may be the same array as d.
    std::vector<float> cp(static_cast<std::size_t>(n)), dp(static_cast<std::size_t>(n));
    float v = 1.0f / b[0];
    dp[0] = d[0] * v;
    for (int k = 1; k < n; ++k) {
        cp[k - 1] = c[k - 1] * v;
        // For b = {2, 2}, a[1] = c[0] = 1, d = {3, 3}: cp[0] = 0.5, dp[0] = 1.5, v = 1 / 1.5,
        // dp[1] = 1, and back substitution gives x = {1, 1}.
        v = 1.0f / (b[k] - cp[k - 1] * a[k]);
        dp[k] = (d[k] - a[k] * dp[k - 1]) * v;
    }
    x[n - 1] = dp[n - 1];
    for (int k = n - 2; k >= 0; --k)
        x[k] = dp[k] - cp[k] * x[k + 1];
}

} // namespace module_gw_gw2d
