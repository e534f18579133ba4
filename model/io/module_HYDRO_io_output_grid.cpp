// Land-grid and routing-grid outputs, and the conventions the output writers
// share (file names, time units, failure message).
#include "model/io/module_HYDRO_io_output_grid.hpp"

#include <initializer_list>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "model/config/module_RT_data.hpp"
#include "model/config/module_namelist.hpp"
#include "model/io/module_HYDRO_io_output_common.hpp"
#include "model/io/output_writer_state.hpp"
#include "model/parallel/mpp_land.hpp"
#include "support/hydro_stop.hpp"
#include "support/messages.hpp"
#include "support/netcdf.hpp"
#include "support/output_file.hpp"
#include "support/text.hpp"

namespace module_HYDRO_io {

namespace {

using tavren::Array2;
using tavren::NcError;
using tavren::NcOutputFile;
using tavren::NcType;
namespace mpp = module_mpp_land;

// One plane (layer k, from 1) of an (nx, ny, nz) field.
std::span<const float> plane(const tavren::Array3<float> &a, int k) {
    const std::size_t n = static_cast<std::size_t>(a.extent(1)) * a.extent(2);
    return {a.data() + (k - 1) * n, n};
}

std::span<const float> whole(const Array2<float> &a) {
    return {a.data(), a.size()};
}

// Stops every process unless the block field has the extents the gather
// expects (a field never allocated, or of another block, would send garbage).
void require_block(std::string_view routine, std::string_view name, std::size_t size, int nx,
                   int ny) {
    mpp::require_extent(routine, name, size, nx, ny);
}

} // namespace

void report_negative_depths(std::span<const float> v, int nx, int i0, int i1, int j0, int j1,
                            std::string_view label) {
    const std::string_view lab = tavren::trim_trailing(label);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            const float x = v[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nx) +
                              static_cast<std::size_t>(i - 1)];
            if (x < 0.0f)
                tavren::msg_record("check negative sfc, v, i,j ", x, i, j, lab);
        }
}

// ---------------------------------------------------------------------------
// Land-grid output
// ---------------------------------------------------------------------------

void output_lsm(std::string_view outflnm, int did) {
    const auto &nlst = module_namelist::nlst_rt(did);
    const auto &rt = module_RT_data::rt_domain(did);
    const bool io = mpp::my_id == mpp::io_id;
    const std::string target(tavren::trim_trailing(outflnm));
    const int nsoil = nlst.NSOIL;
    // The I/O process writes, unless the file is one a restarted run keeps;
    // every process takes part in the gathers either way.
    const bool write = io && !keep_existing_output(target);

    for (const auto *f : {&rt.stc, &rt.smc, &rt.sh2ox})
        mpp::require_extent("output_lsm", "a soil field", f->size(), rt.ix, rt.jx, nsoil);
    for (const auto *f : {&rt.smcmax1, &rt.smcref1, &rt.smcwlt1, &rt.infxsrt, &rt.sfcheadrt})
        require_block("output_lsm", "a land-grid field", f->size(), rt.ix, rt.jx);

    std::unique_ptr<NcOutputFile> out;
    int status = 0;
    if (write)
        status = try_create_output_file(target, out, tavren::nc_grid_io_block);
    // Every process takes the same branch on the creation status.
    mpp::mpp_land_bcast_int1(status);
    if (status != 0)
        hydro_stop("In output_lsm() - Problem nf_create");

    const auto name_k = [](const char *base, int k) { return base + std::to_string(k); };
    if (write) {
        try {
            auto &f = out->file();
            // Written behind: the run goes on while the worker writes.
            f.set_write_behind(true);
            f.set_fill(false); // every field is written whole below
            f.def_dim("depth", static_cast<std::size_t>(nsoil));
            f.def_dim("ix", static_cast<std::size_t>(mpp::global_nx));
            f.def_dim("iy", static_cast<std::size_t>(mpp::global_ny));
            for (int k = 1; k <= nsoil; ++k)
                for (const char *base : {"stc", "smc", "sh2ox"})
                    f.def_var(name_k(base, k), NcType::Float, {"iy", "ix"});
            for (const char *v : {"smcmax1", "smcref1", "smcwlt1", "infxsrt", "sfcheadrt"})
                f.def_var(v, NcType::Float, {"iy", "ix"});
            f.enddef();
        } catch (const NcError &e) {
            output_write_failed("output_lsm", out, e);
        }
    }

    // One global buffer on the I/O process, reused for every field.
    std::vector<float> g(io ? static_cast<std::size_t>(mpp::global_nx) * mpp::global_ny : 0);
    const auto gather_write = [&](std::span<const float> local, const std::string &var) {
        // Every process contributes its block to each field, in the same order.
        mpp::write_io_real(local, g);
        if (!write)
            return;
        try {
            out->file().put_var(var, g);
        } catch (const NcError &e) {
            output_write_failed("output_lsm", out, e);
        }
    };
    // Layer by layer, in the order the variables lie in the file (no write
    // then lands inside the file written so far, which the library would
    // read first).
    for (int k = 1; k <= nsoil; ++k)
        for (const auto &[field, base] :
             {std::pair{&rt.stc, "stc"}, std::pair{&rt.smc, "smc"}, std::pair{&rt.sh2ox, "sh2ox"}})
            gather_write(plane(*field, k), name_k(base, k));
    gather_write(whole(rt.smcmax1), "smcmax1");
    gather_write(whole(rt.smcref1), "smcref1");
    gather_write(whole(rt.smcwlt1), "smcwlt1");
    gather_write(whole(rt.infxsrt), "infxsrt");
    gather_write(whole(rt.sfcheadrt), "sfcheadrt");

    if (write) {
        try {
            tavren::commit_behind(out, "output_lsm");
        } catch (const NcError &e) {
            output_write_failed("output_lsm", out, e);
        }
    }
}

// ---------------------------------------------------------------------------
// Routing-grid output
// ---------------------------------------------------------------------------

namespace output_rt_state {
int OUTPUT_COUNT = 0;
std::string OUTPUT_FLNM(256, ' ');
float standard_parallel[2] = {0.0f, 0.0f};
// The open file (I/O process only); its temporary is committed when the split
// is full or the run ends.
std::unique_ptr<NcOutputFile> open_file;
// The coordinates, gathered again only when they change; the buffer every
// record field is gathered into (I/O process).
gridded_output::KeptRtGather<float> lat_grid, lon_grid;
std::vector<float> field_grid;

void clear_state() {
    OUTPUT_COUNT = 0;
    OUTPUT_FLNM = std::string(256, ' ');
    standard_parallel[0] = standard_parallel[1] = 0.0f;
    open_file.reset();
    lat_grid.clear();
    lon_grid.clear();
    field_grid = {};
}
} // namespace output_rt_state

namespace {

// Defines a record field with the attributes every one of them carries (the
// grid mapping where the file has a projection).
void def_rt_field(tavren::NcFile &f, const char *name, std::string_view units,
                  std::string_view long_name, std::string_view coordinates, bool mapped) {
    f.def_var(name, NcType::Float, {"time", "y", "x"});
    f.put_att(name, "units", units);
    f.put_att(name, "long_name", long_name);
    f.put_att(name, "coordinates", coordinates);
    if (mapped)
        f.put_att(name, "grid_mapping", "lambert_conformal_conic");
    f.put_att(name, "missing_value", output_missing_value);
}

// Projection attributes of the routing-grid file, read on the I/O process.
struct Projection {
    bool present = false;
    std::optional<float> central_meridian, origin_lat, false_easting, false_northing;
    std::optional<std::vector<float>> parallels;
};

std::optional<float> first_float(const tavren::NcFile &f, std::string_view att) {
    auto v = f.get_att<float>("lambert_conformal_conic", att);
    if (!v || v->empty())
        return std::nullopt;
    return v->front();
}

} // namespace

void output_rt(int igrid, int split_output_count, int ixrt, int jxrt, std::string_view nowdate,
               const Array2<float> &qsfcflx_x, const Array2<float> &qsfcflx_y,
               const Array2<float> &qstrmvolrt, const Array2<float> &sfcheadsubrt,
               std::string_view geo_finegrid_flnm, const Array2<float> &lat,
               const Array2<float> &lon, int rtout_domain, const Array2<float> &qbdryrt,
               Array2<float> &maxsfchead, Array2<float> &accmaxsfchead) {
    using namespace output_rt_state;
    if (rtout_domain == 0)
        return;
    const auto &nlst = module_namelist::nlst_rt(1);
    auto &rt = module_RT_data::rt_domain(1);
    const bool io = mpp::my_id == mpp::io_id;
    const bool overbank = nlst.OVERBANK > 0;

    for (const Array2<float> *a : std::initializer_list<const Array2<float> *>{
             &qsfcflx_x, &qsfcflx_y, &qstrmvolrt, &sfcheadsubrt, &lat, &lon, &qbdryrt, &maxsfchead,
             &accmaxsfchead})
        require_block("output_rt", "a routing-grid field", a->size(), ixrt, jxrt);
    if (overbank) {
        require_block("output_rt", "floodMsk2d", rt.floodMsk2d.size(), ixrt, jxrt);
        require_block("output_rt", "floodMsk2d_acc", rt.floodMsk2d_acc.size(), ixrt, jxrt);
    }
    if (nlst.DOMAIN_MSK_OPT == 1)
        mpp::require_extent("output_rt", "basn_msk", rt.basn_msk.size(), ixrt, jxrt);

    const std::span<float> g = gridded_output::grid_buffer(field_grid);
    const int time_value = output_time_value(rt.out_counts, nlst.OUT_DT);
    // The I/O process writes, unless the file this record would start is one
    // a restarted run keeps; every process takes part in the gathers either
    // way, and the maxima start again as after any output.
    bool write = io;

    if (OUTPUT_COUNT == 0) {
        if (io)
            write = !keep_existing_output(output_file_name(nowdate, ".RTOUT_DOMAIN", igrid),
                                          split_output_count);
        const std::string geo(tavren::trim_trailing(geo_finegrid_flnm));
        Projection proj;
        int open_status = 0;
        if (io) {
            auto f = tavren::NcFile::try_open(geo, tavren::NcMode::Read, &open_status);
            if (f) {
                try {
                    proj.present = f->has_var("lambert_conformal_conic");
                    if (proj.present) {
                        proj.central_meridian = first_float(*f, "longitude_of_central_meridian");
                        proj.origin_lat = first_float(*f, "latitude_of_projection_origin");
                        proj.false_easting = first_float(*f, "false_easting");
                        proj.false_northing = first_float(*f, "false_northing");
                        proj.parallels =
                            f->get_att<float>("lambert_conformal_conic", "standard_parallel");
                        if (proj.parallels && proj.parallels->size() >= 2) {
                            standard_parallel[0] = (*proj.parallels)[0];
                            standard_parallel[1] = (*proj.parallels)[1];
                        }
                        // Parameters that are all 0 (or absent) describe no
                        // projection: the file is written as one without.
                        bool any = false;
                        for (const auto &v : {proj.central_meridian, proj.origin_lat,
                                              proj.false_easting, proj.false_northing})
                            any = any || (v && *v != 0.0f);
                        if (proj.parallels)
                            for (float v : *proj.parallels)
                                any = any || v != 0.0f;
                        proj.present = any;
                    } else {
                        // Nothing to copy the projection from: the file is
                        // written as a file without one.
                        tavren::msg_line("no lambert_conformal_conic in '" + geo +
                                         "': RTOUT_DOMAIN will not be georeferenced");
                    }
                } catch (const NcError &e) {
                    hydro_stop(std::string("output_rt: reading the projection of \"") + geo +
                               "\" failed: " + e.what());
                }
            } else if (open_status == 0) {
                open_status = 1;
            }
        }
        // Every process takes the same branch on the open status.
        mpp::mpp_land_bcast_int1(open_status);
        if (open_status != 0) {
            std::cout << "Problem opening geo_finegrid file: '" << geo << "'\n"
                      << "HIRES_OUTPUT will not be georeferenced..." << std::endl;
        }

        int create_status = 0;
        if (write) {
            OUTPUT_FLNM = output_file_name(nowdate, ".RTOUT_DOMAIN", igrid);
            tavren::msg_line("using large netcdf file for RTOUT_DOMAIN");
            create_status =
                try_create_output_file(OUTPUT_FLNM, open_file, tavren::nc_grid_io_block);
            if (create_status == 0)
                gridded_output::salvage_on_stop(open_file);
        }
        // Every process stops together when the file cannot be created.
        mpp::mpp_land_bcast_int1(create_status);
        if (create_status != 0)
            hydro_stop("In output_rt() - Problem nf_create");

        if (write) {
            try {
                auto &f = open_file->file();
                // Written behind: the run goes on while the worker writes.
                f.set_write_behind(true);
                // Every variable is written whole (the projection's scalar as
                // its fill value, every field at every record): no fill pass.
                f.set_fill(false);
                f.def_dim("time", tavren::nc_unlimited);
                f.def_dim("x", static_cast<std::size_t>(mpp::global_rt_nx));
                f.def_dim("y", static_cast<std::size_t>(mpp::global_rt_ny));
                f.def_var("time", NcType::Int, {"time"});
                f.put_att("time", "long_name", "valid output time");
                f.put_att("time", "units", output_time_units(nlst.startdate));
                gridded_output::define_coordinates(f);
                gridded_output::define_lat_lon(f, "lat", "lon", "degrees_north", "degrees_east");
                const bool m = open_status == 0 && proj.present;
                def_rt_field(f, "sfcheadsubrt", "mm", "surface head", "lat lon", m);
                def_rt_field(f, "maxsfchead", "mm", "max surface head output interval", "lat lon",
                             m);
                def_rt_field(f, "Q_SFCFLX_X", "m^3 s-1", "surface flux x", "x y", m);
                def_rt_field(f, "Q_SFCFLX_Y", "m^3 s-1", "surface flux y", "x y", m);
                def_rt_field(f, "accmaxsfchead", "mm", "max surface head forecast period",
                             "lat lon", m);
                if (overbank) {
                    def_rt_field(f, "floodMsk2d", "  ", "flooding area for output time   ",
                                 "lat lon", m);
                    def_rt_field(f, "floodMsk2d_acc", "  ", "flooding area for forecast time ",
                                 "lat lon", m);
                }
                def_rt_field(f, "QSTRMVOLRT", "mm", "channel inflow", "lat lon", m);
                def_rt_field(f, "QBDRYRT", "mm",
                             "accumulated value of the boundary flux, + into domain, - out of "
                             "domain",
                             "lat lon", m);
                if (m) {
                    const char *p = "lambert_conformal_conic";
                    f.def_var(p, NcType::Int, {});
                    f.put_att(p, "grid_mapping_name", "lambert_conformal_conic");
                    if (proj.central_meridian)
                        f.put_att(p, "longitude_of_central_meridian", *proj.central_meridian);
                    if (proj.origin_lat)
                        f.put_att(p, "latitude_of_projection_origin", *proj.origin_lat);
                    if (proj.false_easting)
                        f.put_att(p, "false_easting", *proj.false_easting);
                    if (proj.false_northing)
                        f.put_att(p, "false_northing", *proj.false_northing);
                    if (proj.parallels && proj.parallels->size() >= 2)
                        f.put_att(p, "standard_parallel",
                                  std::vector<float>{standard_parallel[0], standard_parallel[1]});
                }
                f.put_att(tavren::nc_global, "missing_value", output_missing_value);
                f.put_att(tavren::nc_global, "Conventions", tavren::fit_text("CF-1.0", 32));
                f.put_att(tavren::nc_global, "model_initialization_time",
                          output_date19(nlst.startdate));
                f.put_att(tavren::nc_global, "output_decimation_factor", 1);
                f.put_att(tavren::nc_global, "model_output_valid_time", output_date19(nowdate));
                f.enddef();
                std::vector<double> x(static_cast<std::size_t>(mpp::global_rt_nx));
                std::vector<double> y(static_cast<std::size_t>(mpp::global_rt_ny));
                for (std::size_t i = 0; i < x.size(); ++i)
                    x[i] = static_cast<double>(i + 1);
                for (std::size_t j = 0; j < y.size(); ++j)
                    y[j] = static_cast<double>(j + 1);
                f.put_var("x", x);
                f.put_var("y", y);
            } catch (const NcError &e) {
                output_write_failed("output_rt", open_file, e);
            }
        }
        // Every process contributes its block of the coordinates, lat first
        // (gathered again only when some block changed).
        for (auto &[local, kept, var] :
             {std::tuple{&lat, &lat_grid, "lat"}, std::tuple{&lon, &lon_grid, "lon"}}) {
            const std::span<const float> whole_grid = kept->gather(whole(*local));
            if (write) {
                try {
                    open_file->file().put_var(var, whole_grid);
                } catch (const NcError &e) {
                    output_write_failed("output_rt", open_file, e);
                }
            }
        }
        // The projection's scalar follows the coordinates in the file.
        if (write && open_status == 0 && proj.present) {
            try {
                open_file->file().put_var("lambert_conformal_conic",
                                          std::span<const int>(&tavren::nc_fill_int, 1));
            } catch (const NcError &e) {
                output_write_failed("output_rt", open_file, e);
            }
        }
    }

    OUTPUT_COUNT += 1;
    const std::size_t rec = static_cast<std::size_t>(OUTPUT_COUNT - 1);
    const std::vector<std::size_t> start{rec, 0, 0};
    const std::vector<std::size_t> count{1, static_cast<std::size_t>(mpp::global_rt_ny),
                                         static_cast<std::size_t>(mpp::global_rt_nx)};
    if (write) {
        // Each record carries its own time value.
        try {
            open_file->file().put_vara("time", {rec}, {1}, std::vector<int>{time_value});
        } catch (const NcError &e) {
            output_write_failed("output_rt", open_file, e);
        }
    }
    // scale: a factor the I/O process applies to the gathered field.
    const auto gather_write = [&](const Array2<float> &local, const char *var, float scale) {
        // Every process contributes its block of each field, in the same order.
        mpp::write_io_rt_real(whole(local), g);
        if (!write)
            return;
        if (scale != 1.0f)
            for (float &v : g)
                v *= scale;
        try {
            open_file->file().put_vara(var, start, count, std::span<const float>(g));
        } catch (const NcError &e) {
            output_write_failed("output_rt", open_file, e);
        }
    };

    report_negative_depths(whole(sfcheadsubrt), ixrt, 1, ixrt, 1, jxrt,
                           "before write SFCHEADSUBRT");
    tavren::msg_record("nlst_rt(did0)%domain_msk_opt = ", nlst.DOMAIN_MSK_OPT);
    if (nlst.DOMAIN_MSK_OPT == 1) {
        for (int j = 1; j <= jxrt; ++j)
            for (int i = 1; i <= ixrt; ++i)
                if (rt.basn_msk(i, j) < 0) {
                    maxsfchead(i, j) = 0.0f;
                    accmaxsfchead(i, j) = 0.0f;
                }
    }
    // The fields in the order they lie in the record, so that no write lands
    // inside the file written so far (which the library would read first).
    const float dx2 = nlst.DXRT * nlst.DXRT;
    gather_write(sfcheadsubrt, "sfcheadsubrt", 1.0f);
    gather_write(maxsfchead, "maxsfchead", 1.0f);
    maxsfchead.fill(0.0f);
    gather_write(qsfcflx_x, "Q_SFCFLX_X", dx2);
    gather_write(qsfcflx_y, "Q_SFCFLX_Y", dx2);
    gather_write(accmaxsfchead, "accmaxsfchead", 1.0f);
    if (overbank) {
        gather_write(rt.floodMsk2d, "floodMsk2d", 1.0f);
        rt.floodMsk2d.fill(0.0f);
        gather_write(rt.floodMsk2d_acc, "floodMsk2d_acc", 1.0f);
    }
    gather_write(qstrmvolrt, "QSTRMVOLRT", 1.0f);
    gather_write(qbdryrt, "QBDRYRT", 1.0f);

    if (io && !write)
        OUTPUT_COUNT = 0; // no file open: the next record starts one
    if (write && OUTPUT_COUNT == split_output_count) {
        OUTPUT_COUNT = 0;
        try {
            tavren::commit_behind(open_file, "output_rt");
        } catch (const NcError &e) {
            output_write_failed("output_rt", open_file, e);
        }
    }
    // Every process agrees on whether the next call starts a new file.
    mpp::mpp_land_bcast_int1(OUTPUT_COUNT);
}

void output_rt_close() {
    using namespace output_rt_state;
    if (open_file) {
        const std::string target = open_file->target();
        try {
            open_file->commit();
        } catch (const NcError &e) {
            open_file.reset();
            output_write_failed("output_rt", target, e);
        }
        open_file.reset();
    }
    OUTPUT_COUNT = 0;
}

} // namespace module_HYDRO_io
