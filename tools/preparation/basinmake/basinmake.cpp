// basinmake: divides the routing grid into basins, one per outlet of a CSV
// list of gauge nodes ("bucket2.CSV"): every cell takes the number of the
// first numbered cell down its D8 flow path. Writes the numbers as "basn_msk"
// and turns channel cells that drain to no outlet into -1 in "CHANNELGRID",
// in place, through a copy of the routing-grid file renamed over it.
//   basinmake Full_dom_file bucket2.CSV
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/d8.hpp"
#include "tools/common/functions1.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

using tavren::ListRecord;
using tools_common::fail;
namespace f1 = tools_common::functions1;

class CreateBasn {
  public:
    CreateBasn(std::string infile, std::string csvfile)
        : infile_(std::move(infile)), csvfile_(std::move(csvfile)) {}

    void run() {
        inimodule();
        trace_all();
        output();
        std::cout << " finish" << std::endl;
    }

  private:
    std::size_t at(int i, int j) const { return static_cast<std::size_t>(j - 1) * ixrt_ + (i - 1); }

    void inimodule() {
        f1::get_dim(infile_, ixrt_, jxrt_);
        const auto n = static_cast<std::size_t>(ixrt_) * jxrt_;
        height_.resize(n);
        channel_.resize(n);
        direction_.resize(n);
        f1::readrt2d_real("TOPOGRAPHY", height_, ixrt_, jxrt_, infile_, true);
        f1::readrt2d_int("CHANNELGRID", channel_, ixrt_, jxrt_, infile_, true);
        f1::readrt2d_int("FLOWDIRECTION", direction_, ixrt_, jxrt_, infile_, true);
        channelgrid_ = channel_;
        // The file must hold the basin mask the tool writes.
        auto f = tavren::NcFile::open(infile_);
        if (!f.has_var("basn_msk"))
            fail(infile_ + " has no variable basn_msk to write the basins into");
        try {
            f.require_shape("basn_msk",
                            {static_cast<std::size_t>(jxrt_), static_cast<std::size_t>(ixrt_)});
        } catch (const tavren::NcError &e) {
            fail(e.what());
        }
        readchannel();
    }

    // The outlets: a header line, then nine items a record; the FID and the
    // cell (i, j, rows from the south) are used.
    void readchannel() {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(csvfile_, ec))
            fail("the outlet list " + csvfile_ + " does not exist; " + infile_ + " is unchanged");
        std::ifstream in(csvfile_);
        if (!in)
            fail("cannot open the outlet list " + csvfile_);
        std::cout << " read the node information from " << csvfile_ << '\n';
        tavren::FreeFormatReader r(in, csvfile_);
        if (r.at_end())
            return;
        r.read_line();
        // One record per line: a line short of an item is refused, never
        // completed from the next line (which would take that line's values
        // and lose its outlet).
        long record = 0;
        while (r.more_records()) {
            ++record;
            const long line_no = r.line_number();
            const std::string where = "the outlet list " + csvfile_ + ", line " +
                                      std::to_string(line_no) + " (record " +
                                      std::to_string(record) + "): ";
            std::istringstream line(r.read_line());
            tavren::FreeFormatReader lr(line);
            int fid = 0, i5 = 0, i6 = 0, i = 0, j = 0;
            float x2 = 0, x3 = 0;
            std::string t4, t7;
            const std::string short_line =
                "the line holds fewer than the nine items of a record; " + infile_ +
                " is unchanged";
            try {
                if (!lr.read(fid, x2, x3, t4, i5, i6, t7, i, j))
                    fail(where + short_line);
            } catch (const tavren::TextReadError &e) {
                if (e.kind() == tavren::TextReadError::Kind::end_of_file)
                    fail(where + short_line);
                fail(where + tools_common::line_read_reason(e) + "; " + infile_ + " is unchanged");
            }
            if (i < 1 || i > ixrt_ || j < 1 || j > jxrt_)
                fail(where + "cell (" + std::to_string(i) + ", " + std::to_string(j) +
                     ") lies outside the routing grid of " + infile_);
            // 0 marks a plain channel cell and below 0 no channel: an outlet
            // numbered so would vanish and leave its basin unmarked.
            if (fid < 1)
                fail(where + "outlet number " + std::to_string(fid) + " is below 1; " + infile_ +
                     " is unchanged");
            channel_[at(i, j)] = fid;
        }
    }

    void findnext(int i0, int j0) {
        path_.clear();
        int i = i0, j = j0;
        for (;;) {
            const auto c = at(i, j);
            if (visited_[c])
                break;
            visited_[c] = 1;
            int ni = 0, nj = 0;
            if (!tools_common::d8_next(direction_[c], i, j, ni, nj) || ni < 1 || ni > ixrt_ ||
                nj < 1 || nj > jxrt_) {
                if (1 < i && i < ixrt_ && 1 < j && j < jxrt_)
                    std::cout << (ListRecord() << "warning no flow direction, i, j = " << i << j
                                               << direction_[c])
                                     .str()
                              << '\n';
                node_ = -1;
                break;
            }
            const auto d = at(ni, nj);
            if (channel_[d] > 0) {
                channel_[c] = channel_[d];
                node_ = channel_[d];
                break;
            }
            path_.push_back(c);
            i = ni;
            j = nj;
        }
        for (auto it = path_.rbegin(); it != path_.rend(); ++it)
            if (node_ > 0)
                channel_[*it] = node_;
    }

    void trace_all() {
        visited_.assign(channel_.size(), 0);
        for (int j = 1; j <= jxrt_; ++j)
            for (int i = 1; i <= ixrt_; ++i)
                if (!visited_[at(i, j)] && channel_[at(i, j)] <= 0) {
                    node_ = -9999;
                    findnext(i, j);
                }
        for (auto &v : channel_)
            if (v <= 0)
                v = -9999;
    }

    void output() {
        // Both grids in file order (northern row first).
        std::vector<int> basn(channel_.size()), chan(channel_.size());
        for (int r = 1; r <= jxrt_; ++r)
            for (int i = 1; i <= ixrt_; ++i) {
                const auto fk = static_cast<std::size_t>(r - 1) * ixrt_ + (i - 1);
                basn[fk] = channel_[at(i, jxrt_ - r + 1)];
                // The channel grid as first read (and checked): channel cells
                // draining to no outlet leave the network.
                const int c = channelgrid_[at(i, jxrt_ - r + 1)];
                chan[fk] = (c == 0 && basn[fk] < 0) ? -1 : c;
            }
        try {
            tavren::NcUpdateFile up(infile_);
            up.file().put_var("basn_msk", basn);
            up.file().put_var("CHANNELGRID", chan);
            up.commit();
        } catch (const std::exception &e) {
            fail("basinmake: failed to write " + infile_ + ": " + e.what());
        }
    }

    std::string infile_, csvfile_;
    int ixrt_ = 0, jxrt_ = 0, node_ = -9999;
    std::vector<float> height_;
    std::vector<int> channel_, channelgrid_, direction_, visited_;
    std::vector<std::size_t> path_;
};

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    tools_common::print_narg(argc - 1);
    if (argc < 3)
        fail("Usage: Full_dom_file bucket2.CSV");
    CreateBasn(std::string(tavren::trim_trailing(argv[1])),
               std::string(tavren::trim_trailing(argv[2])))
        .run();
    return 0;
}
