#include "tools/calibration/biasmake/module_createbias.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "support/fixed_width.hpp"
#include "support/freeformat.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "support/text.hpp"
#include "tools/common/tool_files.hpp"
#include "tools/common/tool_netcdf.hpp"
#include "tools/common/tool_stop.hpp"

namespace module_createbias {

namespace {

namespace tc = tools_common;
using tavren::msg_record;

const std::string seg_file = "seg_info.nc";
const std::string bias_file = "bias.nc";

// Node-indexed arrays are held 0-based: node j is element j - 1.
struct State {
    int n = 0;
    int obs_num = 0;
    int bias_reset = 0;
    std::vector<int> obs_list, station_id, to_seg, seg_lake_count, lake2seg, id_lake2seg,
        station_mask;
    std::vector<float> bias, bias0, biaslake, biaslake0, bias_old, v_model_max, v_obs_max;
    std::vector<int> num_bias, num_bias0;
    bool had_bias_file = false;
    std::vector<float> file_bias; // "bias.nc"'s bias before this run
    // Point of the channel output -> node, for the pairing (written back as
    // m2seg). The segment file's seg2m is another map (node -> model index,
    // through which the channel parameters and the bias file are read) and
    // is not touched.
    std::vector<int> m2seg;
    std::vector<float> v_model;
    std::vector<bool> has_model; // a point of the channel output maps to the node
    std::vector<int> stid_obs;
    std::vector<float> v_obs;
};

void read_ints(const tavren::NcFile &f, const char *var, std::vector<int> &v, int n) {
    v.assign(static_cast<std::size_t>(n), 0);
    f.require_count(var, v.size());
    f.get_var(var, v);
}

void read_reals(const tavren::NcFile &f, const char *var, std::vector<float> &v, int n) {
    v.assign(static_cast<std::size_t>(n), 0.0f);
    f.require_count(var, v.size());
    f.get_var(var, v);
}

// The running state is averaged into and written back: a NaN or infinity
// in it would spread to every later run, so it is refused as read.
void read_state_reals(const tavren::NcFile &f, const char *var, std::vector<float> &v, int n) {
    read_reals(f, var, v, n);
    f.require_finite(var, v);
}

// The counts of the running means: one below 0 would divide by zero or
// weigh the mean backwards, and the largest int cannot take one more pair.
void read_counts(const tavren::NcFile &f, const char *var, std::vector<int> &v, int n) {
    read_ints(f, var, v, n);
    for (std::size_t k = 0; k < v.size(); ++k)
        if (v[k] < 0 || v[k] == std::numeric_limits<int>::max())
            throw tavren::NcError(0, f.label(), var,
                                  "\"" + std::string(var) + "\" in \"" + f.label() +
                                      "\": " + std::to_string(v[k]) + " at element " +
                                      std::to_string(k + 1) + " is not a count of pairs");
}

// "bias.nc" is overwritten in place: every field must lie on its dimension
// nlinks of n, not merely hold n values in another layout.
void require_bias_layout(const tavren::NcFile &f, int n) {
    const auto len = f.inq_dimlen("nlinks");
    if (!len)
        throw tavren::NcError(0, f.label(), "nlinks",
                              "\"" + f.label() + "\" has no dimension nlinks");
    if (*len != static_cast<std::size_t>(n))
        throw tavren::NcError(0, f.label(), "nlinks",
                              "dimension nlinks of \"" + f.label() + "\" is " +
                                  std::to_string(*len) + ", not the " + std::to_string(n) +
                                  " nodes of " + seg_file);
    for (const char *v : {"bias", "bias0", "bias_old", "biaslake", "biaslake0", "num_bias",
                          "num_bias0", "v_model_max", "v_obs_max"}) {
        const auto info = f.inq_var(v);
        if (info.dims.size() != 1 || info.dims[0].name != "nlinks")
            throw tavren::NcError(0, f.label(), v,
                                  "variable " + std::string(v) + " of \"" + f.label() +
                                      "\" does not lie on the dimension nlinks alone");
    }
}

void ini(State &s) {
    if (!tc::file_exists(seg_file))
        tc::fail("Error: seg_info.nc does not exist. ");
    msg_record("read ", seg_file);
    tc::get_file_dimension0(seg_file, "n", s.n);
    msg_record("size of the nlinks = ", s.n);
    msg_record("end read ", seg_file);
    const auto n = static_cast<std::size_t>(s.n);
    s.bias.assign(n, 0.0f);
    s.bias0.assign(n, 0.0f);
    s.biaslake.assign(n, 0.0f);
    s.biaslake0.assign(n, 0.0f);
    s.bias_old.assign(n, 0.0f);
    s.v_model_max.assign(n, 0.0f);
    s.v_obs_max.assign(n, 0.0f);
    s.num_bias.assign(n, 0);
    s.num_bias0.assign(n, 0);

    // The segment file.
    s.obs_num = tc::read_obs_num(seg_file, s.n);
    {
        const auto f = tavren::NcFile::open(seg_file);
        read_ints(f, "obsList", s.obs_list, s.n);
        read_ints(f, "station_id", s.station_id, s.n);
        read_ints(f, "to_seg", s.to_seg, s.n);
        read_ints(f, "seg_lake_count", s.seg_lake_count, s.n);
        read_ints(f, "lake2seg", s.lake2seg, s.n);
        read_ints(f, "id_lake2seg", s.id_lake2seg, s.n);
        read_ints(f, "station_mask", s.station_mask, s.n);
    }
    tc::check_node_indices(
        std::span<const int>(s.obs_list).first(static_cast<std::size_t>(s.obs_num)), s.n, "obsList",
        seg_file);
    tc::check_node_indices(s.lake2seg, s.n, "lake2seg", seg_file);

    // The running state of earlier runs.
    if (tc::file_exists(bias_file)) {
        s.had_bias_file = true;
        const auto f = tavren::NcFile::open(bias_file);
        msg_record("read in old bias file ....... ");
        require_bias_layout(f, s.n);
        read_state_reals(f, "bias", s.bias, s.n);
        read_state_reals(f, "bias0", s.bias0, s.n);
        read_state_reals(f, "bias_old", s.bias_old, s.n);
        read_state_reals(f, "biaslake", s.biaslake, s.n);
        read_state_reals(f, "biaslake0", s.biaslake0, s.n);
        read_counts(f, "num_bias", s.num_bias, s.n);
        read_counts(f, "num_bias0", s.num_bias0, s.n);
        read_state_reals(f, "v_model_max", s.v_model_max, s.n);
        read_state_reals(f, "v_obs_max", s.v_obs_max, s.n);
        s.file_bias = s.bias;
    }
    msg_record("bias_reset = ", s.bias_reset);
    if (s.bias_reset == 1) {
        std::fill(s.biaslake0.begin(), s.biaslake0.end(), 0.0f);
        std::fill(s.bias0.begin(), s.bias0.end(), 0.0f);
        std::fill(s.num_bias0.begin(), s.num_bias0.end(), 0);
        std::fill(s.v_model_max.begin(), s.v_model_max.end(), 0.0f);
    }
}

// Key of a point on its exact 4-byte latitude and longitude. Equal floats
// must give equal keys: -0.0 is taken as 0.0; a NaN never matches.
std::optional<std::uint64_t> point_key(float lat, float lon) {
    if (lat != lat || lon != lon)
        return std::nullopt;
    if (lat == 0.0f)
        lat = 0.0f;
    if (lon == 0.0f)
        lon = 0.0f;
    return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(lat)) << 32) |
           std::bit_cast<std::uint32_t>(lon);
}

void m2seg_map(State &s, const std::string &model_file) {
    const auto n = static_cast<std::size_t>(s.n);
    std::vector<float> chlat(n), chlon(n), latitude(n), longitude(n);
    tc::get_1d_netcdf_real(seg_file, "chlat", chlat);
    tc::get_1d_netcdf_real(seg_file, "chlon", chlon);
    tc::get_1d_netcdf_real(model_file, "latitude", latitude);
    tc::get_1d_netcdf_real(model_file, "longitude", longitude);
    // Node of each position; the first node of a position is kept, as a
    // search from node 1 would find it.
    std::unordered_map<std::uint64_t, int> node_at;
    node_at.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        if (const auto key = point_key(chlat[j], chlon[j]))
            node_at.try_emplace(*key, static_cast<int>(j + 1));
    }
    s.m2seg.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto key = point_key(latitude[i], longitude[i]);
        if (!key)
            continue;
        const auto it = node_at.find(*key);
        if (it == node_at.end())
            continue;
        s.m2seg[i] = it->second;
    }
}

void readmodelout(State &s, const std::string &model_file) {
    m2seg_map(s, model_file);
    const auto n = static_cast<std::size_t>(s.n);
    std::vector<float> streamflow(n);
    tc::get_1d_netcdf_real(model_file, "streamflow", streamflow);
    // A NaN or infinite flow would pass the sign test of the pairing and
    // turn the running means into NaN.
    tc::require_finite(streamflow, "streamflow", model_file);
    s.v_model.assign(n, 0.0f);
    s.has_model.assign(n, false);
    // A later point of the same node overwrites an earlier one.
    for (std::size_t i = 0; i < n; ++i) {
        const int j = s.m2seg[i];
        if (j >= 1) {
            s.v_model[static_cast<std::size_t>(j - 1)] = streamflow[i];
            s.has_model[static_cast<std::size_t>(j - 1)] = true;
        }
    }
}

void readobstxt(State &s, const std::string &obs_file) {
    std::ifstream in = tc::open_text(obs_file, "the observation text");
    tavren::FreeFormatReader r(in, obs_file);
    s.stid_obs.clear();
    s.v_obs.clear();
    // Lines of (real, real, node index, flow) up to the end of the text or
    // the first line that does not read. Each line is read on its own, so a
    // line short of an item ends the reading instead of taking the item
    // from the next line. The arrays hold n observations.
    while (r.more_records()) {
        const long line_no = r.line_number(); // the line more_records found
        std::istringstream line(r.read_line());
        tavren::FreeFormatReader lr(line, obs_file);
        float a = 0, b = 0, flow = 0;
        int k = 0;
        try {
            if (!lr.read(a, b, k, flow))
                break;
        } catch (const tavren::TextReadError &) {
            break;
        }
        if (static_cast<int>(s.stid_obs.size()) == s.n) {
            msg_record("Warning: more observations than nodes in ", obs_file,
                       ", the rest is not used");
            break;
        }
        if (!std::isfinite(flow))
            tc::fail("observed flow " + tc::not_finite_text(flow) + " on line " +
                     std::to_string(line_no) + " of " + obs_file +
                     " is not a finite number; no file changed");
        s.stid_obs.push_back(k);
        s.v_obs.push_back(flow);
    }
}

std::string date_field(const std::string &date_out) {
    const std::string d(tavren::trim_trailing(date_out));
    return d.size() >= 12 ? d.substr(0, 12) : tavren::right_text(d, 12);
}

// The pairs and running means; returns the pair text.
std::string pairs(State &s, const std::string &date_out) {
    std::string text = tc::free_line(" date, model, obs, model_index, station_id");
    const std::string date = date_field(date_out);
    for (std::size_t i = 0; i < s.stid_obs.size(); ++i) {
        const int k = s.stid_obs[i];
        if (k < 1) {
            msg_record("Warning: the obs not found from the list. ", k);
            continue;
        }
        if (k > s.n) {
            msg_record("Warning: the obs node index is above n, skipped: ", k);
            continue;
        }
        const auto m = static_cast<std::size_t>(k - 1);
        if (!s.has_model[m]) {
            msg_record("Warning: no model flow for the obs node, skipped: ", k);
            continue;
        }
        const float obs = s.v_obs[i];
        const float model = s.v_model[m];
        if (obs < 0 || model < 0)
            continue;
        s.v_obs_max[m] = std::max(s.v_obs_max[m], obs);
        s.v_model_max[m] = std::max(s.v_model_max[m], model);
        const float d = model - obs;
        const float nb = static_cast<float>(s.num_bias[m]);
        const float nb0 = static_cast<float>(s.num_bias0[m]);
        s.bias[m] = d / (nb + 1.0f) + (nb / (nb + 1.0f)) * s.bias[m];
        s.bias0[m] = d / (nb0 + 1.0f) + (nb0 / (nb0 + 1.0f)) * s.bias0[m];
        msg_record("k, bias, obs,model,bias_old ", k, s.bias[m], obs, model, s.bias_old[m]);
        msg_record("diag  model, obs, obsid :", model, obs, k);
        text += date + tavren::fixed_real(model, 12, 2) + tavren::fixed_real(obs, 12, 2) +
                tavren::fixed_int(k, 15) + tavren::fixed_int(k, 15) + " id\n";
        s.num_bias[m] += 1;
        s.num_bias0[m] += 1;
    }
    return text;
}

// 80 % of each lake gauge's bias to its lakes; returns the lake text.
std::string lake_shares(State &s) {
    std::string text;
    for (int h = 1; h <= s.n; ++h) {
        const int m = s.lake2seg[static_cast<std::size_t>(h - 1)];
        // Every node 1..n can hold a gauge, the last one too: a lake gauged
        // there gets its share like any other rather than lose it.
        if (m < 1 || m > s.n)
            continue;
        const auto g = static_cast<std::size_t>(m - 1);
        const int count = s.seg_lake_count[g];
        if (count < 1) {
            msg_record("Warning: seg_lake_count of the lake gauge is below 1, no share for lake ",
                       h, " gauge ", m);
            continue;
        }
        const float c = static_cast<float>(count);
        const auto l = static_cast<std::size_t>(h - 1);
        s.biaslake0[l] += 0.8f * s.bias0[g] / c;
        s.biaslake[l] += 0.8f * s.bias[g] / c;
        text += tc::free_line(h, -9999, s.biaslake[l]);
        s.bias[g] = 0.2f * s.bias[g];
        s.bias0[g] = 0.2f * s.bias0[g];
    }
    return text;
}

void define_bias_file(tavren::NcFile &f, int n) {
    f.def_dim("nlinks", static_cast<std::size_t>(n));
    using tavren::NcType;
    for (const char *v : {"bias0"})
        f.def_var(v, NcType::Float, {"nlinks"});
    f.def_var("num_bias0", NcType::Int, {"nlinks"});
    f.def_var("biaslake0", NcType::Float, {"nlinks"});
    f.def_var("bias", NcType::Float, {"nlinks"});
    f.def_var("num_bias", NcType::Int, {"nlinks"});
    f.def_var("biaslake", NcType::Float, {"nlinks"});
    f.def_var("bias_old", NcType::Float, {"nlinks"});
    f.def_var("v_model_max", NcType::Float, {"nlinks"});
    f.def_var("v_obs_max", NcType::Float, {"nlinks"});
    f.enddef();
}

void put_bias_fields(tavren::NcFile &f, const State &s, const std::vector<float> &bias_old) {
    const auto n = static_cast<std::size_t>(s.n);
    for (const char *v : {"bias", "bias0", "bias_old", "biaslake", "biaslake0", "num_bias",
                          "num_bias0", "v_model_max", "v_obs_max"})
        f.require_count(v, n);
    f.put_var("bias_old", bias_old);
    f.put_var("bias", s.bias);
    f.put_var("bias0", s.bias0);
    f.put_var("num_bias", s.num_bias);
    f.put_var("num_bias0", s.num_bias0);
    f.put_var("biaslake", s.biaslake);
    f.put_var("biaslake0", s.biaslake0);
    f.put_var("v_model_max", s.v_model_max);
    f.put_var("v_obs_max", s.v_obs_max);
}

void write_text(tavren::OutputFile &out, const std::string &text) {
    std::ofstream os(out.temporary(), std::ios::binary | std::ios::trunc);
    os << text;
    os.close();
    if (!os)
        throw tavren::NcError(0, out.target(), {}, "cannot write \"" + out.target() + "\"");
}

} // namespace

void run(int bias_reset, const std::string &model_file, const std::string &obs_file,
         const std::string &date_out) {
    State s;
    s.bias_reset = bias_reset;
    ini(s);

    if (!tc::file_exists(model_file)) {
        msg_record("model file does not exist. .... ", model_file);
        tc::stop_with_code(tc::kStopCode);
    }
    if (!tc::file_exists(obs_file)) {
        msg_record("obs file does not exist. .... ", obs_file);
        tc::stop_with_code(tc::kStopCode);
    }
    msg_record("read model file: ", model_file);
    readmodelout(s, model_file);
    msg_record("read obs file: ", obs_file);
    readobstxt(s, obs_file);

    const std::string pair_text = pairs(s, date_out);
    const std::string lake_text = lake_shares(s);

    // Every input is read: write each file under a temporary name, then
    // rename them over their targets.
    tavren::OutputFile pair_out(tavren::fit_text(date_out, 12) + ".pair.txt");
    write_text(pair_out, pair_text);
    tavren::OutputFile lake_out(std::string(tavren::trim_trailing(date_out)) + ".lakeobs.txt");
    write_text(lake_out, lake_text);

    std::optional<tavren::NcUpdateFile> bias_update;
    std::optional<tavren::NcOutputFile> bias_new;
    if (s.had_bias_file) {
        bias_update.emplace(bias_file);
        put_bias_fields(bias_update->file(), s, s.file_bias);
    } else {
        bias_new.emplace(bias_file, tavren::NcFormat::Classic);
        define_bias_file(bias_new->file(), s.n);
        put_bias_fields(bias_new->file(), s, s.bias);
    }

    // Only m2seg is written back: the point order of a channel output is the
    // node order, and a seg2m made from it would be the identity in place of
    // the node -> model index map that the main program and the other tools
    // read through it.
    tavren::NcUpdateFile seg_update(seg_file);
    seg_update.file().require_count("m2seg", static_cast<std::size_t>(s.n));
    seg_update.file().put_var("m2seg", s.m2seg);

    tc::check_replaceable({seg_update.target(), pair_out.target(), lake_out.target(),
                           bias_update ? bias_update->target() : bias_new->target()});
    seg_update.commit();
    pair_out.commit();
    lake_out.commit();
    if (bias_update)
        bias_update->commit();
    else
        bias_new->commit();
}

} // namespace module_createbias
