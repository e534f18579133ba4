// chancheck: makes the channel parameters of a segment file consistent
// downstream: roughness "CHMann_m" and side slope "CHAN_SS_m" never grow,
// bottom width "BOTWID_m" never shrinks; where a value stays equal while the
// stream order rises, the downstream one moves a tenth further. The file is
// edited through a copy renamed over it once the write succeeded.
//   chancheck seg_info.nc
#include <iostream>
#include <string>
#include <vector>

#include "support/fpenv.hpp"
#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

using tools_common::fail;

class CheckRiver {
  public:
    explicit CheckRiver(std::string file) : seginfofile_(std::move(file)) {}

    void run() {
        ini();
        runsearch();
        output();
    }

  private:
    void ini() {
        tools_common::get_file_dimension0(seginfofile_, "n", nlinks_);
        const auto n = static_cast<std::size_t>(nlinks_);
        tonode_.resize(n);
        fromnode_.resize(n);
        seg2m_.resize(n);
        order_.resize(n);
        chmann_.resize(n);
        chanss_.resize(n);
        botwid_.resize(n);
        masksave_.assign(n, 0);
        tools_common::get_1d_netcdf_int(seginfofile_, "to_node", tonode_);
        tools_common::get_1d_netcdf_int(seginfofile_, "from_node", fromnode_);
        tools_common::get_1d_netcdf_int(seginfofile_, "seg2m", seg2m_);
        tools_common::get_1d_netcdf_int(seginfofile_, "order", order_);
        tools_common::get_1d_netcdf_real(seginfofile_, "CHMann_m", chmann_);
        tools_common::get_1d_netcdf_real(seginfofile_, "CHAN_SS_m", chanss_);
        tools_common::get_1d_netcdf_real(seginfofile_, "BOTWID_m", botwid_);
        // An entry number past the parameter arrays would read out of them.
        for (int k = 0; k < nlinks_; ++k)
            if (seg2m_[static_cast<std::size_t>(k)] > nlinks_)
                fail(seginfofile_ + ": seg2m(" + std::to_string(k + 1) +
                     ") = " + std::to_string(seg2m_[static_cast<std::size_t>(k)]) +
                     " is above n = " + std::to_string(nlinks_));
    }

    // The next node downstream, or 0 at an outlet (a negative, zero or
    // too large "to_node" has none).
    int down(int k) const {
        const int t = tonode_[static_cast<std::size_t>(k - 1)];
        return t >= 1 && t <= nlinks_ ? t : 0;
    }
    int &mark(int k) { return masksave_[static_cast<std::size_t>(k - 1)]; }

    // One node against its downstream node; returns the node to go on with,
    // or 0 when the walk stops.
    int findnext(int k) {
        if (mark(k) == 1)
            return 0;
        const int t = down(k);
        if (t == 0) {
            mark(k) = 1;
            return 0;
        }
        const int p = seg2m_[static_cast<std::size_t>(k - 1)];
        const int q = seg2m_[static_cast<std::size_t>(t - 1)];
        if (p <= 0 || q <= 0) {
            mark(k) = 1;
            return t;
        }
        const bool rises =
            order_[static_cast<std::size_t>(k - 1)] < order_[static_cast<std::size_t>(t - 1)];
        auto changed = [&] {
            mark(k) = 0;
            mark(t) = 0;
        };
        float &ma = chmann_[static_cast<std::size_t>(p - 1)],
              &mb = chmann_[static_cast<std::size_t>(q - 1)];
        if (mb > ma) {
            mb = ma;
            changed();
        } else if (ma == mb && rises) {
            mb = ma - ma / 10.0f;
            changed();
        } else {
            mark(k) = 1;
        }
        float &sa = chanss_[static_cast<std::size_t>(p - 1)],
              &sb = chanss_[static_cast<std::size_t>(q - 1)];
        if (sb > sa) {
            sb = sa;
            changed();
        } else if (sa == sb && rises) {
            sb = sa - sa / 10.0f;
            changed();
        }
        float &wa = botwid_[static_cast<std::size_t>(p - 1)],
              &wb = botwid_[static_cast<std::size_t>(q - 1)];
        if (wa > wb) {
            wb = wa;
            changed();
        } else if (wa == wb && rises) {
            wb = wa + wa / 10.0f;
            changed();
        }
        return t;
    }

    void runsearch() {
        std::cout << (tavren::ListRecord()
                      << "start to searh the nodes check consistentsy .... " << nlinks_)
                         .str()
                  << '\n';
        std::fill(masksave_.begin(), masksave_.end(), 0);
        for (int k = 1; k <= nlinks_; ++k) {
            if (mark(k) != 0)
                continue;
            // A walk goes strictly downstream: more steps than nodes means a loop.
            long steps = 0;
            for (int a = k; a != 0; a = findnext(a))
                if (++steps > 2L * nlinks_ + 1)
                    fail(seginfofile_ + ": the network loops through node " + std::to_string(a) +
                         " (to_node never reaches an outlet)");
        }
    }

    void output() {
        try {
            tavren::NcUpdateFile up(seginfofile_);
            up.file().put_var("CHMann_m", chmann_);
            up.file().put_var("CHAN_SS_m", chanss_);
            up.file().put_var("BOTWID_m", botwid_);
            up.commit();
        } catch (const std::exception &e) {
            fail("failed to rewrite the channel parameters of " + seginfofile_ + ": " + e.what());
        }
    }

    std::string seginfofile_;
    int nlinks_ = 0;
    std::vector<int> tonode_, fromnode_, seg2m_, order_, masksave_;
    std::vector<float> chmann_, chanss_, botwid_;
};

} // namespace

int main(int argc, char **argv) {
    tavren::init_floating_point();
    tools_common::print_narg(argc - 1);
    if (argc < 2) {
        std::cout << " check the consistency of the river parameters ... look through all nodes"
                  << std::endl;
        fail("Usage: seg_info.nc ");
    }
    CheckRiver(std::string(tavren::trim_trailing(argv[1]))).run();
    return 0;
}
