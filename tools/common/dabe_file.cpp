/*
 * Builds, checks and writes the bias-error file. A caller can turn per-node values into per-point
 * ones, check early that an existing file has the expected layout, and then write the variables.
 * Writing has two stages: the PendingDabe constructor does all the defining and data writing on a
 * temporary, and commit() puts the result in place, so other work can be finished between the two.
 */
#include "tools/common/dabe_file.hpp"

#include <stdexcept>

#include "support/netcdf.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace tools_common {

// Scatters rather than gathers: entry i goes to point seg2m[i]. With be1d = {0.5, 2} and seg2m =
// {2, 1} the result is {2, 0.5}. When two nodes name one point, the later node's value stands.
std::vector<float> be_by_point(const std::vector<float> &be1d, const std::vector<int> &seg2m) {
    std::vector<float> be(be1d.size(), 0.0f);
    for (std::size_t i = 0; i < be1d.size() && i < seg2m.size(); ++i) {
        const int p = seg2m[i];
        if (p >= 1 && static_cast<std::size_t>(p) <= be.size())
            be[static_cast<std::size_t>(p - 1)] = be1d[i];
    }
    return be;
}

void get_1d_finite_real(const std::string &file, std::string_view var, std::span<float> out) {
    get_1d_netcdf_real(file, var, out);
    // The values are already in out; the file is opened a second time for the check that can name
    // the bad element.
    tavren::NcFile::open(file).require_finite(var, out);
}

void require_dabe_layout(const std::string &file, std::size_t n,
                         std::initializer_list<std::string_view> vars) {
    const auto f = tavren::NcFile::open(file);
    const auto len = f.inq_dimlen("nlinks");
    if (!len || *len != n)
        throw tavren::NcError(tavren::nc_eshape, file, "nlinks",
                              "\"" + file + "\" is not the tools' bias-error file: " +
                                  (len ? "dimension nlinks is " + std::to_string(*len) +
                                             ", not the " + std::to_string(n) + " nodes"
                                       : std::string("it has no dimension nlinks")));
    // The whole dimension list is compared, so a variable with a second dimension besides nlinks
    // is refused too.
    const std::vector<tavren::NcDim> over_nlinks{{"nlinks", n}};
    for (const auto var : vars) {
        const std::string v(var);
        if (!f.has_var(v))
            throw tavren::NcError(
                tavren::nc_eshape, file, v,
                "\"" + file + "\" is not the tools' bias-error file: no variable \"" + v + "\"");
        if (f.inq_var(v).dims != over_nlinks)
            throw tavren::NcError(tavren::nc_eshape, file, v,
                                  "\"" + file + "\" is not the tools' bias-error file: \"" + v +
                                      "\" does not lie on dimension nlinks");
    }
}

PendingDabe::PendingDabe(const std::string &file, bool create, const DabeVars &vars) : file_(file) {
    try {
        if (create || !file_exists(file)) {
            auto &f = created_.emplace(file, tavren::NcFormat::Classic).file();
            // The first variable sets the length for all of them, so the vectors have to be
            // equally long; an empty list gives a dimension of length 0.
            f.def_dim("nlinks", vars.empty() ? 0 : vars.front().second.size());
            for (const auto &[name, v] : vars)
                f.def_var(name, tavren::NcType::Float, {"nlinks"});
            f.enddef();
            for (const auto &[name, v] : vars)
                f.put_var(name, v);
        } else {
            auto &f = updated_.emplace(file).file();
            for (const auto &[name, v] : vars)
                f.put_var(name, v);
        }
    } catch (const tavren::NcError &e) {
        throw std::runtime_error("failed to write " + file + ": " + e.what());
    }
}

void PendingDabe::commit() {
    try {
        // The constructor fills one of the two optionals, so a single commit runs here.
        if (created_)
            created_->commit();
        if (updated_)
            updated_->commit();
    } catch (const tavren::NcError &e) {
        throw std::runtime_error("failed to write " + file_ + ": " + e.what());
    }
}

void write_dabe(const std::string &file, bool create, const DabeVars &vars) {
    PendingDabe(file, create, vars).commit();
}

} // namespace tools_common
