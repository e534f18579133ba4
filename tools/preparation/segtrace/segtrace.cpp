// segtrace: the segment masks of "seg_info.nc". Each routing cell takes the
// segment its D8 flow path first reaches (the channel cells of the nodes carry
// their segments); each land cell the first segment found in its block of
// routing cells. Both masks are written into the file's existing variables
// "seg_maskRt2d" and "seg_masklnd2d" through a copy renamed over it.
//   segtrace FulldomFile aggregation_factor
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/d8.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

using tavren::ListRecord;
using tools_common::fail;

// Flushed line by line, so the progress is visible even when a later step stops the program.
void say(const ListRecord &r) {
    std::cout << r.str() << '\n';
    std::cout.flush();
}

// Holds the grids of one run. Each step works on what the one before left: ini() sizes and fills
// the arrays, node2rt_mask() seeds mask_rt_, searchdown() spreads the seeds upstream and
// rt2land_mask() samples the result, so the order in run() is fixed.
class SegMask {
  public:
    SegMask(std::string fulldom, int aggfactor)
        : fulldomfile_(std::move(fulldom)), aggfactor_(aggfactor) {}

    void run() {
        ini();
        say(ListRecord() << "step 1");
        node2rt_mask();
        say(ListRecord() << "step 2");
        say(ListRecord() << "step 3");
        searchdown();
        rt2land_mask();
        say(ListRecord() << "step 4");
        output();
        say(ListRecord() << "step 5");
    }

  private:
    // Offset of the 1-based cell (i, j), i running fastest: with ixrt_ = 10, cell (3, 2) is offset
    // 12. The range is not checked, so callers test i and j first.
    std::size_t at(int i, int j) const { return static_cast<std::size_t>(j - 1) * ixrt_ + (i - 1); }

    void ini() {
        std::error_code ec;
        if (!std::filesystem::exists(segfile_, ec))
            fail("Error: seg_info.nc does not exist. ");
        say(ListRecord() << "read " << segfile_);
        tools_common::get_file_dimension0(segfile_, "n", nlinks_);
        say(ListRecord() << "size of the nlinks = " << nlinks_);
        tools_common::get_file_dimension0(fulldomfile_, "x", ixrt_);
        tools_common::get_file_dimension0(fulldomfile_, "y", jxrt_);
        // Integer division drops a remainder: 103 routing columns with factor 4 give 25 land
        // columns, and the last 3 belong to no land cell. The factor is above 0 here, as main()
        // refuses others.
        ix_ = ixrt_ / aggfactor_;
        jx_ = jxrt_ / aggfactor_;
        say(ListRecord() << "ix =" << ix_ << "jx = " << jx_ << ixrt_ << jxrt_ << aggfactor_);
        say(ListRecord() << "end read " << segfile_);
        const auto n = static_cast<std::size_t>(nlinks_);
        order_.resize(n);
        chanxi_.resize(n);
        chanyj_.resize(n);
        seg_.resize(n);
        if (!tavren::NcFile::try_open(segfile_))
            fail("Error: failed to open seg_info.nc. ");
        tools_common::get_1d_netcdf_int(segfile_, "order", order_);
        tools_common::get_1d_netcdf_int(segfile_, "chanxi", chanxi_);
        tools_common::get_1d_netcdf_int(segfile_, "chanyj", chanyj_);
        tools_common::get_1d_netcdf_int(segfile_, "seg", seg_);
        const auto cells = static_cast<std::size_t>(ixrt_) * jxrt_;
        height_.resize(cells);
        direction_.resize(cells);
        // A field the reader could not fill holds its fill values: those of
        // FLOWDIRECTION would be traced as directions and written out as
        // masks, and a TOPOGRAPHY that does not fit the grid says the file is
        // not this grid's.
        if (!tools_common::readfulldom_real2d("TOPOGRAPHY", height_, ixrt_, jxrt_, fulldomfile_))
            unreadable("TOPOGRAPHY");
        if (!tools_common::readfulldom_int2d("FLOWDIRECTION", direction_, ixrt_, jxrt_,
                                             fulldomfile_))
            unreadable("FLOWDIRECTION");
        // Flow directions stored as reals turn a NaN into some integer code
        // on reading: refuse it instead.
        try {
            const auto fd = tavren::NcFile::open(fulldomfile_);
            if (fd.has_var("FLOWDIRECTION")) {
                const auto info = fd.inq_var("FLOWDIRECTION");
                // Only real types can hold a NaN, so an integer field skips this second read.
                if (info.type == tavren::NcType::Float || info.type == tavren::NcType::Double) {
                    std::vector<double> v(info.size());
                    fd.get_var("FLOWDIRECTION", v);
                    fd.require_finite("FLOWDIRECTION", v);
                }
            }
        } catch (const tavren::NcError &e) {
            fail(fulldomfile_ + ": " + e.what());
        }
        // The masks must fit the variables they are written into.
        auto f = tavren::NcFile::open(segfile_);
        // Checked before any tracing, so a wrong factor or a foreign file stops the run with
        // nothing written. Shapes are given as (y, x), the slowest dimension first, which matches
        // the i-fastest storage of the masks.
        for (const auto &[var, nx, ny] :
             {std::tuple{"seg_maskRt2d", ixrt_, jxrt_}, std::tuple{"seg_masklnd2d", ix_, jx_}}) {
            if (!f.has_var(var))
                fail(segfile_ + " has no variable " + var);
            try {
                f.require_shape(var, {static_cast<std::size_t>(ny), static_cast<std::size_t>(nx)});
            } catch (const tavren::NcError &e) {
                fail(std::string(var) + " of " + segfile_ + " does not fit the grid of " +
                     fulldomfile_ + " (factor " + std::to_string(aggfactor_) + "): " + e.what());
            }
        }
    }

    [[noreturn]] void unreadable(const char *var) const {
        fail("segtrace: " + fulldomfile_ + ": " + var +
             " is missing or cannot be read as a grid of y = " + std::to_string(jxrt_) +
             " by x = " + std::to_string(ixrt_) + "; " + segfile_ + " not changed");
    }

    void node2rt_mask() {
        // -99 marks a cell without a node. It is negative, so searchdown() will trace it.
        mask_rt_.assign(static_cast<std::size_t>(ixrt_) * jxrt_, -99);
        for (int k = 0; k < nlinks_; ++k) {
            const int i = chanxi_[static_cast<std::size_t>(k)],
                      j = chanyj_[static_cast<std::size_t>(k)];
            // A node off the routing grid cannot be placed.
            if (i < 1 || i > ixrt_ || j < 1 || j > jxrt_)
                continue;
            const int s = seg_[static_cast<std::size_t>(k)];
            // A node whose segment is 0 or less becomes -1, which is still traced like a cell
            // without a node. When two nodes share a cell, the later one in the file wins.
            mask_rt_[at(i, j)] = s > 0 ? s : -1;
        }
    }

    // di and dj may be used only when this returns true: a step off the grid fills them and still
    // returns false. The range test comes last because it needs the values d8_next() sets.
    bool downstream(int i, int j, int &di, int &dj) const {
        return tools_common::d8_next(direction_[at(i, j)], i, j, di, dj) && di >= 1 &&
               di <= ixrt_ && dj >= 1 && dj <= jxrt_;
    }

    // The trace of one cell down its flow path; the cells of the path take
    // the first positive value met, on the way back.
    void findnext2(int i0, int j0) {
        path_.clear();
        int i = i0, j = j0;
        for (;;) {
            const auto c = at(i, j);
            // Reached when the path joins an earlier trace or returns to itself. In a closed loop
            // no cell has a segment yet, so node_ stays negative, the path is left as it was and
            // the trace ends.
            if (visited_[c]) {
                if (mask_rt_[c] > 0)
                    node_ = mask_rt_[c];
                break;
            }
            visited_[c] = 1;
            if (mask_rt_[c] > 0) {
                node_ = mask_rt_[c];
                break;
            }
            int di = 0, dj = 0;
            // An edge cell may drain off the grid, so only an interior cell is worth a warning.
            // With node_ at -1 the path cells keep their -99 or -1.
            if (!downstream(i, j, di, dj)) {
                if (1 < i && i < ixrt_ && 1 < j && j < jxrt_)
                    say(ListRecord()
                        << "warning no flow direction, i, j = " << i << j << direction_[c]);
                node_ = -1;
                break;
            }
            const auto d = at(di, dj);
            // Cell c is not on path_ yet, so it takes the segment here and the loop below serves
            // the cells above it. For a flow A to B to C with C at 42, B takes 42 here and A takes
            // it from node_.
            if (mask_rt_[d] > 0) {
                mask_rt_[c] = mask_rt_[d];
                node_ = mask_rt_[d];
                break;
            }
            path_.push_back(c);
            i = di;
            j = dj;
        }
        for (auto it = path_.rbegin(); it != path_.rend(); ++it)
            if (node_ > 0)
                mask_rt_[*it] = node_;
    }

    // Every cell is entered at most once over all traces, so the work grows with the number of
    // cells and not with the path lengths. Cells whose path meets no segment go into the file as
    // -99 or -1.
    void searchdown() {
        visited_.assign(mask_rt_.size(), 0);
        for (int j = 1; j <= jxrt_; ++j)
            for (int i = 1; i <= ixrt_; ++i)
                if (!visited_[at(i, j)] && mask_rt_[at(i, j)] < 0) {
                    // Reset for each start, or a trace ending in a loop would hand on the segment
                    // of the trace before.
                    node_ = -9999;
                    findnext2(i, j);
                }
    }

    void rt2land_mask() {
        // -999 stays where a block holds no segment, which keeps such land cells apart from the
        // -99 and -1 of the routing mask.
        mask_lnd_.assign(static_cast<std::size_t>(ix_) * jx_, -999);
        for (int J = 1; J <= jx_; ++J)
            for (int I = 1; I <= ix_; ++I) {
                int &v = mask_lnd_[static_cast<std::size_t>(J - 1) * ix_ + (I - 1)];
                // With factor 4, I = 2 covers i = 5 to 8. Rows are searched from the lowest j and
                // each row from the lowest i. The break leaves only the inner loop; the test on v
                // ends the outer one.
                for (int j = (J - 1) * aggfactor_ + 1; j <= J * aggfactor_ && v == -999; ++j)
                    for (int i = (I - 1) * aggfactor_ + 1; i <= I * aggfactor_; ++i)
                        if (mask_rt_[at(i, j)] >= 0) {
                            v = mask_rt_[at(i, j)];
                            break;
                        }
            }
    }

    void output() {
        try {
            // Both masks are put before commit(), so a failure on the second does not leave the
            // file with one new mask and one old.
            tavren::NcUpdateFile up(segfile_);
            up.file().put_var("seg_maskRt2d", mask_rt_);
            up.file().put_var("seg_masklnd2d", mask_lnd_);
            up.commit();
        } catch (const std::exception &e) {
            fail("failed to write the segment masks of " + segfile_ + ": " + e.what());
        }
    }

    std::string fulldomfile_, segfile_ = "seg_info.nc";
    // node_ carries a trace's outcome from findnext2()'s walk to its write-back: a positive
    // segment, -9999 while none is found, or -1 where the flow ends.
    int aggfactor_ = 1, nlinks_ = 0, ixrt_ = 0, jxrt_ = 0, ix_ = 0, jx_ = 0, node_ = -9999;
    std::vector<int> order_, chanxi_, chanyj_, seg_, direction_, mask_rt_, mask_lnd_, visited_;
    std::vector<std::size_t> path_;
    std::vector<float> height_;
};

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    tools_common::print_narg(argc - 1);
    if (argc - 1 != 2) {
        std::cout
            << " Usage: FulldomFile aggregation_factor\n default input files are: seg_info.nc "
            << std::endl;
        return tools_common::kExitFailure;
    }
    // The factor divides the grid sizes in ini(), so it is checked before any object is built.
    const int factor = tools_common::read_int_arg(argv[2], 2);
    if (factor <= 0)
        fail("segtrace: the aggregation factor must be 1 or more, not " + std::to_string(factor));
    SegMask(std::string(tavren::trim_trailing(argv[1])), factor).run();
    return 0;
}
