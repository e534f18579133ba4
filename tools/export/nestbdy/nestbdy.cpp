// nestbdy: parent reach-network streamflow to boundary inflows on the edge
// of a child domain, through the mapping of nestmap ("mapping.nc"). The
// search of the parent links is stored in "mapping_index.nc", which later
// runs in the same directory use instead.
//   nestbdy inFile outFile
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/boundary_file.hpp"
#include "tools/common/export_readers.hpp"
#include "tools/common/plain_readers.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_start.hpp"
#include "tools/common/tool_stop.hpp"

namespace {

namespace eio = tools_common::export_io;
namespace fs = std::filesystem;

// Lists of two lengths. Record k of ndata ties the parent link pnodeindex[k] to the child position
// childindex[k] with weight[k]; ci_grid and cj_grid hold one cell for each of the gridnum
// positions. Both indices count from 1, and a pnodeindex of 0 or below means no parent link.
struct Mapping {
    int ndata = 0, gridnum = 0;
    std::vector<int> pnodeindex, childindex, ci_grid, cj_grid;
    std::vector<float> weight;
};

// Returns the list unchanged if it holds n values, else ends the tool. Later loops trust these
// lengths when they index by record or position.
template <class T>
std::vector<T> sized(std::vector<T> v, int n, const char *var, const std::string &file) {
    if (static_cast<int>(v.size()) != n)
        tools_common::fail(std::string("variable ") + var + " of " + file + " holds " +
                           std::to_string(v.size()) + " values, expected " + std::to_string(n));
    return v;
}

// Stores the mapping with the found positions in place of the parent identifiers, so that a later
// run needs no search. Links that were not found are stored as -1 and are skipped by later runs
// too. Dimensions and variables must be defined before enddef, and values written after it.
void dump_index(const Mapping &m) {
    try {
        tavren::NcOutputFile out("mapping_index.nc", tavren::NcFormat::Classic);
        auto &f = out.file();
        f.def_dim("ndata", static_cast<std::size_t>(m.ndata));
        f.def_dim("gridNum", static_cast<std::size_t>(m.gridnum));
        f.def_var("pNodeIndex", tavren::NcType::Int, {"ndata"});
        f.def_var("weight", tavren::NcType::Float, {"ndata"});
        f.def_var("childIndex", tavren::NcType::Int, {"ndata"});
        f.def_var("ci_grid", tavren::NcType::Int, {"gridNum"});
        f.def_var("cj_grid", tavren::NcType::Int, {"gridNum"});
        f.enddef();
        std::cout << " finish define nectdf variables." << std::endl;
        f.put_var("pNodeIndex", m.pnodeindex);
        f.put_var("weight", m.weight);
        f.put_var("childIndex", m.childindex);
        f.put_var("ci_grid", m.ci_grid);
        f.put_var("cj_grid", m.cj_grid);
        out.commit();
    } catch (const tavren::NcError &e) {
        tools_common::plain::handle_err(e.status());
    }
}

// Chooses the mapping, reads and scales the parent flows, resolves each record to a parent
// position (by search or from the stored index), then averages the flows by weight for each child
// position. The range checks come before the first use of an index as a subscript.
void pro_nesting_drv(const std::string &in_file, const std::string &out_file) {
    std::cout << " inFIle =" << in_file << "\n outFile =" << out_file << '\n';
    // init
    std::string map_file;
    // The stored index wins even when mapping.nc is there as well, so a changed mapping.nc takes
    // effect only once mapping_index.nc is removed.
    if (fs::exists("mapping_index.nc")) {
        std::cout << " Using the file mapping_index.nc" << std::endl;
        map_file = "mapping_index.nc";
    } else if (fs::exists("mapping.nc")) {
        std::cout << " Using the file mapping.nc" << std::endl;
        map_file = "mapping.nc";
    } else {
        tools_common::fail("Error: no mapping.nc file found. ");
    }
    const bool indexed = map_file == "mapping_index.nc";
    Mapping m;
    int fcstn = 0;
    tools_common::get_file_dimension0(map_file, "ndata", m.ndata);
    tools_common::get_file_dimension0(map_file, "gridNum", m.gridnum);
    tools_common::get_file_dimension0(in_file, "feature_id", fcstn);
    std::cout << " fcstn = " << fcstn << " gridNum= " << m.gridnum << ' ' << m.ndata << std::endl;
    const auto fcstid = sized(eio::get1d_int(in_file, "feature_id"), fcstn, "feature_id", in_file);
    auto fcstdata = sized(eio::get1d_real(in_file, "streamflow"), fcstn, "streamflow", in_file);
    // Without a scale factor the flows are taken as they are.
    float scale = 1.0f;
    eio::getvarattreal(in_file, "streamflow", "scale_factor", scale);
    eio::require_finite(in_file, "streamflow", fcstdata);
    // A link whose flow the parent run left unwritten has no flow to give:
    // averaged in, its fill value would pass for a large negative inflow.
    const auto unwritten = eio::fill_marks(in_file, "streamflow", fcstdata);
    if (!std::isfinite(scale))
        tools_common::fail("the scale_factor attribute of streamflow in " + in_file + " is " +
                           std::to_string(scale) + ", not a finite number");
    // Scaling follows the fill marks, which are taken while fcstdata still holds the values as
    // stored. With a factor of 0.01, a stored 250 becomes 2.5.
    for (auto &q : fcstdata)
        q *= scale;
    std::vector<int> pnodeid;
    if (indexed) {
        std::cout << " reading pNodeIndex " << std::endl;
        // The stored numbers are positions in feature_id, not identifiers, so they hold for parent
        // files that list their links in the same order.
        m.pnodeindex =
            sized(eio::get1d_int(map_file, "pNodeIndex"), m.ndata, "pNodeIndex", map_file);
    } else {
        std::cout << " reading pNodeId " << std::endl;
        pnodeid = sized(eio::get1d_int(map_file, "PnodeId"), m.ndata, "PnodeId", map_file);
        // -1 stands for a link not found; the search below overwrites it where an identifier
        // matches, and the averaging skips what remains.
        m.pnodeindex.assign(static_cast<std::size_t>(m.ndata), -1);
    }
    m.childindex = sized(eio::get1d_int(map_file, "childIndex"), m.ndata, "childIndex", map_file);
    m.weight = sized(eio::get1d_real(map_file, "weight"), m.ndata, "weight", map_file);
    eio::require_finite(map_file, "weight", m.weight);
    m.ci_grid = sized(eio::get1d_int(map_file, "ci_grid"), m.gridnum, "ci_grid", map_file);
    m.cj_grid = sized(eio::get1d_int(map_file, "cj_grid"), m.gridnum, "cj_grid", map_file);
    // Indices that do not fit (a stale index of another parent file, a
    // damaged mapping) would read out of range: refuse them.
    for (int i = 0; i < m.ndata; ++i) {
        const int c = m.childindex[static_cast<std::size_t>(i)];
        if (c < 1 || c > m.gridnum)
            tools_common::fail("record " + std::to_string(i + 1) + " of " + map_file +
                               ": childIndex " + std::to_string(c) + " outside 1.." +
                               std::to_string(m.gridnum));
        const int p = m.pnodeindex[static_cast<std::size_t>(i)];
        // Only the upper bound is refused, as 0 and below mean no link. Without an index the
        // entries are all still -1 here, and the search can only give positions from 1 to fcstn.
        if (indexed && p > fcstn)
            tools_common::fail("record " + std::to_string(i + 1) + " of " + map_file +
                               ": pNodeIndex " + std::to_string(p) + " above the " +
                               std::to_string(fcstn) + " links of " + in_file +
                               " (an index built from another parent file?)");
    }
    if (!indexed) {
        // The first position of each identifier, by hash.
        std::unordered_map<int, int> position;
        position.reserve(fcstid.size());
        // emplace leaves an existing key alone, so a repeated identifier keeps its first position:
        // 7, 9, 7 gives 7 at 1 and 9 at 2.
        for (int j = 0; j < fcstn; ++j)
            position.emplace(fcstid[static_cast<std::size_t>(j)], j + 1);
        for (int i = 0; i < m.ndata; ++i) {
            const int id = pnodeid[static_cast<std::size_t>(i)];
            if (const auto it = position.find(id); it != position.end())
                m.pnodeindex[static_cast<std::size_t>(i)] = it->second;
            else
                std::cout << " Warning: the node could not find from fcst output " << id << '\n';
        }
        // Written only after the whole search, and before the averaging, so the index holds final
        // positions.
        dump_index(m);
    }
    // bdy2output
    // outbuf: the weighted flow sums; wsum: the weight sums (4-byte, as stored).
    std::vector<float> wsum(static_cast<std::size_t>(m.gridnum), 0.0f), outbuf(wsum);
    // Marks the child positions that some record ties to a parent link. The weight sum cannot
    // serve for this, because a marked position may have a sum of 0.
    std::vector<char> marked(static_cast<std::size_t>(m.gridnum), 0);
    for (int i = 0; i < m.ndata; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // A position whose records all end here stays unmarked and is left out of the output
        // altogether.
        if (m.pnodeindex[k] <= 0)
            continue;
        const auto p = static_cast<std::size_t>(m.pnodeindex[k] - 1);
        const float q = fcstdata[p];
        const auto c = static_cast<std::size_t>(m.childindex[k] - 1);
        if (unwritten[p]) {
            // The position is still on the edge; without any written flow it
            // takes the no-flow value, as when its weights sum to 0.
            std::cout << " streamflow of link " << fcstid[p] << " is its fill value: left out"
                      << '\n';
            marked[c] = 1;
            continue;
        }
        std::cout << " streamflow of Kro = " << q << '\n';
        // Flows of 10 and 20 with weights 1 and 3 add up to 70 here and to 4 in wsum, which gives
        // 17.5 below. A link left out above adds to neither sum, so the remaining weights still
        // give a proper average.
        outbuf[c] += q * m.weight[k];
        wsum[c] += m.weight[k];
        marked[c] = 1;
    }
    std::vector<float> qstream;
    std::vector<int> ci, cj;
    // Packs the marked positions in ascending order: marks 1, 0, 1 put positions 1 and 3 next to
    // each other. The three lists grow together, so entry n of each belongs to the same position.
    for (std::size_t c = 0; c < marked.size(); ++c) {
        if (!marked[c])
            continue;
        // The test avoids a division by 0 and gives the no-flow value when the weights sum to 0 or
        // less.
        qstream.push_back(wsum[c] > 0.0f ? outbuf[c] / wsum[c] : -9999.0f);
        ci.push_back(m.ci_grid[c]);
        cj.push_back(m.cj_grid[c]);
    }
    tools_common::write_boundary_file(out_file, qstream, ci, cj);
}

} // namespace

int main(int argc, char **argv) {
    tools_common::start_tool();
    if (argc - 1 != 2) {
        std::cout << " Usage: nestbdy inFile outFile" << std::endl;
        return tools_common::kExitFailure;
    }
    pro_nesting_drv(argv[1], argv[2]);
    return 0;
}
