#include "tools/common/dabe_file.hpp"

#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_stop.hpp"

namespace tools_common {

std::vector<float> be_by_point(const std::vector<float> &be1d, const std::vector<int> &seg2m) {
    std::vector<float> be(be1d.size(), 0.0f);
    for (std::size_t i = 0; i < be1d.size() && i < seg2m.size(); ++i) {
        const int p = seg2m[i];
        if (p >= 1 && static_cast<std::size_t>(p) <= be.size())
            be[static_cast<std::size_t>(p - 1)] = be1d[i];
    }
    return be;
}

void write_dabe(const std::string &file, bool create,
                const std::vector<std::pair<std::string, std::vector<float>>> &vars) {
    try {
        if (create || !file_exists(file)) {
            tavren::NcOutputFile out(file, tavren::NcFormat::Classic);
            auto &f = out.file();
            f.def_dim("nlinks", vars.empty() ? 0 : vars.front().second.size());
            for (const auto &[name, v] : vars)
                f.def_var(name, tavren::NcType::Float, {"nlinks"});
            f.enddef();
            for (const auto &[name, v] : vars)
                f.put_var(name, v);
            out.commit();
        } else {
            tavren::NcUpdateFile up(file);
            for (const auto &[name, v] : vars)
                up.file().put_var(name, v);
            up.commit();
        }
    } catch (const tavren::NcError &e) {
        fail("failed to write " + file + ": " + e.what());
    }
}

} // namespace tools_common
