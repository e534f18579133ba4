# The real program on a synthetic domain with one input spoilt, on 2
# processes: it ends with a non-zero status, its stop line ("The job is
# stopped due to the fatal error. ...") names the file and the key or
# variable at fault (and the cell of a NaN) on standard error and in the
# diagnostic file (on standard output when the stop comes before the
# diagnostic files are opened), every input file of the run directory is
# unchanged afterwards (SHA-256 of each before and after), and no temporary
# file is left.
#
# Each case: name | make_domain arguments | spoiling actions | the stop line
# (a regular expression). Actions, separated by '&' (cmake/expect_bad_input.cmake):
#   set FILE KEY VALUE     a namelist key (~ for a blank)   drop FILE KEY   a key removed
#   remove FILE                                  cut FILE PERCENT  truncated
#   poke FILE VAR INDEX VALUE  one value (nc_edit, tests/e2e/nc_edit.cpp)
#   replace FILE OLD NEW   every OLD in a text file made NEW (~ for a blank)
#   keep FILE DIM N        the first N entries along a dimension only
#   rename FILE VAR NEW    a variable under another name (the file lacks VAR)
#   restart PERCENT        a restart of hour 1 from a first run, cut to PERCENT %
#   factor ARGS            factor.nc written by a run on another domain (ARGS
#                          of make_domain, '+' between them)
add_executable(nc_edit ${TEST_DIR}/nc_edit.cpp)
target_link_libraries(nc_edit PRIVATE support netCDF::netcdf)

set(H hydro.namelist)
set(T namelist.tavren)
set(stop "The job is stopped due to the fatal error\\. ")
# A file name longer than the system's limit for one name.
string(REPEAT "x" 300 long_name)
set(bad_cases
  # Missing files. A forcing hour missing halfway through a run whose one
  # routing-grid file holds every record: the records written so far are put
  # into place, not left under the temporary name (which the check of
  # temporaries below finds).
  "forcing_hour_missing|lakes=1|set ${H} SPLIT_OUTPUT_COUNT 0 & set ${H} RTOUT_DOMAIN 1 & remove FORCING/201506010400.forcing.nc|failed to read fileFORCING/201506010400\\.forcing\\.nc"
  # The same stop after channel-grid files were written, one per output time.
  "forcing_hour_missing_chrtout_grid|lakes=1|set ${H} CHRTOUT_GRID 1 & remove FORCING/201506010400.forcing.nc|failed to read fileFORCING/201506010400\\.forcing\\.nc"
  "no_routing_grid|lakes=1|remove Fulldom_hires.nc|the routing-grid file GEO_FINEGRID_FLNM = 'Fulldom_hires\\.nc' does not exist"
  "no_chanparm|lakes=1|remove CHANPARM.TBL|CHANPARM\\.TBL: cannot open the channel parameter table"
  "reach_no_buckets|network=reach,lakes=1|remove GWBUCKPARM.nc|Failed to open GWBUCKET Parameter file\\. GWBUCKPARM_FILE = 'GWBUCKPARM\\.nc'"
  # Malformed namelist lines: the stop line carries the reader's reason.
  "bad_line_hydro|lakes=1|set ${H} AGGFACTRT =~2|HYDRO_nlst namelist error in HYDRO_nlist: namelist group HYDRO_NLIST: misplaced '=' after AGGFACTRT"
  "bad_line_tavren|lakes=1|set ${T} UGRNOFFOPT 1~x|Problem reading namelist\\.tavren: namelist group TAVREN: too many values for UGRNOFFOPT: x"
  # Truncated files.
  "trunc_routing_grid|lakes=1|cut Fulldom_hires.nc 97|netCDF file Fulldom_hires\\.nc is truncated: [0-9]+ bytes, its header declares [0-9]+"
  "trunc_land_grid|lakes=1|cut geo_em.nc 97|netCDF file geo_em\\.nc is truncated"
  "trunc_lakes|lakes=1|cut LAKEPARM.nc 97|netCDF file LAKEPARM\\.nc is truncated"
  "trunc_restart|lakes=1|restart 97|netCDF file HYDRO_RST\\.2015-06-01_01:00_DOMAIN1 is truncated"
  "reach_trunc_buckets|network=reach,lakes=1|cut GWBUCKPARM.nc 90|netCDF file GWBUCKPARM\\.nc is truncated"
  "reach_trunc_mapping|network=reach,lakes=1|cut spatialweights.nc 90|netCDF file spatialweights\\.nc is truncated"
  "reach_trunc_reaches|network=reach,lakes=1|cut Route_Link.nc 95|netCDF file Route_Link\\.nc is truncated"
  # NaN and infinity in real grids and table columns; a lake of no area.
  "nan_topography|lakes=1|poke Fulldom_hires.nc TOPOGRAPHY 7 nan|\"TOPOGRAPHY\" in \"Fulldom_hires\\.nc\": nan at cell \\(8, 1\\)"
  "inf_ovroughrtfac|lakes=1|poke Fulldom_hires.nc OVROUGHRTFAC 20 inf|\"OVROUGHRTFAC\" in \"Fulldom_hires\\.nc\": inf at cell \\(5, 2\\)"
  "nan_retdeprtfac|lakes=1|poke Fulldom_hires.nc RETDEPRTFAC 0 nan|\"RETDEPRTFAC\" in \"Fulldom_hires\\.nc\": nan at cell \\(1, 1\\)"
  "nan_hgt|lakes=1|poke geo_em.nc HGT_M 10 nan|\"HGT_M\" in \"geo_em\\.nc\": nan at cell \\(3, 2\\)"
  "nan_xlat|lakes=1|poke geo_em.nc XLAT_M 47 nan|\"XLAT_M\" in \"geo_em\\.nc\": nan at cell \\(8, 6\\)"
  "nan_lkmxe|lakes=1|poke LAKEPARM.nc LkMxE 0 nan|\"LkMxE\" in \"LAKEPARM\\.nc\": nan at element 1 of nlakes"
  # A lake that starts above its maximum (an initial fraction above 1) would
  # release the whole excess in its first routing sub-step.
  "lake_ifd_above_1|lakes=1|poke LAKEPARM.nc ifd 0 1.5|hydro_ini: lake 1 \\(id [0-9]+\\) starts at a level of [0-9.]+ m, above its maximum LkMxE = [0-9.]+ m of ROUTE_LAKE_F = 'LAKEPARM\\.nc', from its initial fraction ifd = 1\\.5"
  # Water-management lakes write a file named to the minute at every output
  # time: half-minute outputs overwrote every other one.
  "wm_lake_out_dt_half_minute|lakes=1,timestep=30,hydro.DTRT_CH=30.0,hydro.CHRTOUT_DOMAIN=0,hydro.OUTLAKE=0,hydro.RTOUT_DOMAIN=0,hydro.LSMOUT_DOMAIN=0,hydro.CHRTOUT_GRID=0,wm.WMSWITCH=1,wm.INDIR='lakeobs',lakeobs_outflow=0.5|set ${H} OUT_DT 0.5|OUT_DT = 0\\.5 in hydro\\.namelist: the file names carry the date to the minute, so files of one kind must lie a whole number of minutes apart, and WMSWITCH = 1 in group WATERMANAGEMENT writes a lake file at every output time, 30 s apart"
  "unstableflag_1|lakes=1|set ${H} UNSTABLEFLAG 1|routing set-up: UNSTABLEFLAG = 1 in hydro\\.namelist: the grid channel's volume trap .* drops or replaces water that entered the channel"
  "restart_lake_above_max|lakes=1|restart 100 & poke HYDRO_RST.2015-06-01_01:00_DOMAIN1 resht 0 400|hydro_ini: lake 1 \\(id [0-9]+\\) starts at a level of 400 m, above its maximum LkMxE = [0-9.]+ m of ROUTE_LAKE_F = 'LAKEPARM\\.nc', as RESTART_FILE = 'HYDRO_RST\\.2015-06-01_01:00_DOMAIN1' holds it"
  "reach_lake_ifd_above_1|network=reach,lakes=1|poke LAKEPARM.nc ifd 0 1.5|hydro_ini: lake 1 \\(id [0-9]+\\) starts at a level of [0-9.]+ m, above its maximum LkMxE"
  "lake_area_0|lakes=1|poke LAKEPARM.nc LkArea 0 0|the lake table LAKEPARM\\.nc gives lake 1 the area LkArea = 0: a lake needs an area above 0"
  "reach_nan_musk|network=reach,lakes=1|poke Route_Link.nc MusK 3 nan|\"MusK\" in \"Route_Link\\.nc\": nan at element 4 of linkDim"
  "reach_inf_length|network=reach,lakes=1|poke Route_Link.nc Length 1 -inf|\"Length\" in \"Route_Link\\.nc\": -inf at element 2 of linkDim"
  # Two-dimensional groundwater on blocks of one routing column: refused at
  # start-up, before any output, not at the first groundwater step.
  "gw2d_thin_blocks|nx=2,ny=3,agg=1,hydro.GWBASESWCRT=3,hydro.GWSOILCPL=0,tavren.UGRNOFFOPT=0|set ${H} CHRTOUT_GRID 1|gw2d_ini \\(GWBASESWCRT = 3 in hydro\\.namelist, on 2 processes: run on another number\\): a process holds 1 routing column\\(s\\)"
  "gw2d_nan_hc|lakes=1,hydro.GWBASESWCRT=3,hydro.GWSOILCPL=0,tavren.UGRNOFFOPT=0|poke gwhires.nc HC 5 nan|\"HC\" in \"\\./gwhires\\.nc\": nan at cell \\(6, 1\\)"
  "reach_nan_coeff|network=reach,lakes=1|poke GWBUCKPARM.nc Coeff 2 nan|\"Coeff\" in \"GWBUCKPARM\\.nc\": nan at element 3 of BasinDim"
  # Variables the routing-grid reader would only warn about.
  "reach_no_channelgrid|network=reach,lakes=1|rename Fulldom_hires.nc CHANNELGRID CHAN|GEO_FINEGRID_FLNM = 'Fulldom_hires\\.nc': the routing-grid file has no variable CHANNELGRID \\(nor CHANNELGRID_M\\), the channel cells that channel routing \\(CHANRTSWCRT = 1\\)"
  "no_topography|lakes=1|rename Fulldom_hires.nc TOPOGRAPHY TOPO|GEO_FINEGRID_FLNM = 'Fulldom_hires\\.nc': the routing-grid file has no variable TOPOGRAPHY \\(nor TOPOGRAPHY_M\\)"
  # Short inputs: a reach table of fewer reaches than the mapping names.
  "reach_short_reaches|network=reach,lakes=1|keep Route_Link.nc linkDim 3|the mapping file UDMAP_FILE = 'spatialweights\\.nc' maps [0-9]+ of its [0-9]+ polygons to reaches that the reach table ROUTE_LINK_F = 'Route_Link\\.nc' lacks"
  "factor_other_domain|lakes=1|factor nx=6+ny=4|factor of factor\\.nc: .*not a grid of 16 x 12 cells"
  # Settings that make no sense.
  "out_dt_0|lakes=1|set ${H} OUT_DT 0.0|OUT_DT = 0 in hydro\\.namelist: the output interval \\(minutes\\) must be positive"
  "out_dt_45|lakes=1|set ${H} OUT_DT 45.0|OUT_DT = 45 in hydro\\.namelist: the output interval is not a whole number of model steps \\(TIMESTEP = 3600 in namelist\\.tavren\\)"
  "rst_dt_90|lakes=1|set ${H} RST_DT 90.0|RST_DT = 90 in hydro\\.namelist: the restart interval is not a whole number of model steps"
  "timestep_1200|lakes=1|set ${T} TIMESTEP 1200 & set ${H} DTRT_TER 500.0|DT not a multiple of DTRT_TER: TIMESTEP = 1200 in namelist\\.tavren, DTRT_TER = 500 in hydro\\.namelist"
  # Files named to the minute, 30 s apart, would overwrite each other; a
  # step that skips hourly forcing files loses their water; a run past year
  # 9999 has dates no four-digit year holds.
  "out_dt_half_minute|lakes=1,timestep=30,hydro.DTRT_CH=30.0|set ${H} OUT_DT 0.5|OUT_DT = 0\\.5 in hydro\\.namelist: the file names carry the date to the minute, so files of one kind must lie a whole number of minutes apart, and CHRTOUT_DOMAIN = 2 with SPLIT_OUTPUT_COUNT = 1 writes a file at every output time, 30 s apart"
  "rst_dt_half_minute|lakes=1,timestep=30,hydro.DTRT_CH=30.0|set ${H} RST_DT 0.5|RST_DT = 0\\.5 in hydro\\.namelist: the file names carry the date to the minute, so restarts must lie a whole number of minutes apart, and they would lie 30 s apart"
  "timestep_7200|lakes=1|set ${T} TIMESTEP 7200|FORCING_TIMESTEP = 3600 with TIMESTEP = 7200 in namelist\\.tavren: the forcing interval must be a whole number of model steps"
  "end_past_9999|lakes=1|set ${T} START_YEAR 9999 & set ${T} START_MONTH 12 & set ${T} START_DAY 31 & set ${T} START_HOUR 23 & set ${T} KHOUR 2|KHOUR = 2 in namelist\\.tavren: the run from 9999-12-31_23:00:00 \\(START_YEAR, START_MONTH, START_DAY, START_HOUR, START_MIN\\) would end after year 9999"
  "chrtout_domain_4|lakes=1|set ${H} CHRTOUT_DOMAIN 4|CHRTOUT_DOMAIN = 4 in hydro\\.namelist"
  "outlake_3|lakes=1|set ${H} OUTLAKE 3|OUTLAKE = 3 in hydro\\.namelist"
  "igrid_12|lakes=1|set ${H} IGRID 12|IGRID = 12 in hydro\\.namelist"
  "channel_option_7|lakes=1|set ${H} CHANNEL_OPTION 7|CHANNEL_OPTION = 7 in hydro\\.namelist"
  "ovrtswcrt_2|lakes=1|set ${H} OVRTSWCRT 2|OVRTSWCRT = 2 in hydro\\.namelist"
  "reach_chrtout_grid|network=reach,lakes=1|set ${H} CHRTOUT_GRID 1|CHRTOUT_GRID = 1 with UDMP_OPT = 1 in hydro\\.namelist"
  "reach_chrtout_stations|network=reach|set ${H} CHRTOUT_DOMAIN 1|CHRTOUT_DOMAIN = 1 with CHANNEL_OPTION = 2 in hydro\\.namelist: the station layout"
  "dxrt_300|lakes=1|set ${H} DXRT 300.0|DXRT = 300 in hydro\\.namelist disagrees with the land grid: DX = 1000 m of GEO_STATIC_FLNM = 'geo_em\\.nc' over AGGFACTRT = 2"
  "aggfactrt_0|lakes=1|set ${H} AGGFACTRT 0|AGGFACTRT = 0 in hydro\\.namelist: the number of routing cells per land cell in each direction must be 1 or more"
  "start_day_31_june|lakes=1|set ${T} START_DAY 31|START_DAY = 31 in namelist\\.tavren: month 6 of 2015 has 30 days"
  "khour_negative|lakes=1|set ${T} KHOUR -3|KHOUR = -3 in namelist\\.tavren: a negative KHOUR takes the end of the run from END_YEAR"
  # An exponential bucket without capacity would lose the drainage it takes;
  # on the two-dimensional aquifer, a dry floor above the land or a head
  # starting below the bottom would make water (cell (12, 9) is held by the
  # second process).
  "bucket_zmax_negative|lakes=1|replace GWBUCKPARM.TBL ~50.00, -50.00,|read_gwbuckparm: record 1 of GWBUCKPARM\\.TBL gives basin 1 the capacity Zmax = -50: with GWBASESWCRT = 1 in hydro\\.namelist a bucket needs a capacity above 0"
  "bucket_zmax_0|lakes=1|replace GWBUCKPARM.TBL ~50.00, ~~0.00,|read_gwbuckparm: record 1 of GWBUCKPARM\\.TBL gives basin 1 the capacity Zmax = 0:"
  "reach_bucket_zmax_negative|network=reach,lakes=1|poke GWBUCKPARM.nc Zmax 2 -50|readbucket_nhd: \"Zmax\" in \"GWBUCKPARM\\.nc\" is -50 at element 3 of BasinDim \\(ComID [0-9]+\\): with GWBASESWCRT = 1"
  "gw2d_floor_above_land|lakes=1,hydro.GWBASESWCRT=3,hydro.GWSOILCPL=0,tavren.UGRNOFFOPT=0|poke gwhires.nc BOTELV 139 439.995|gw2d_read_inputs: BOTELV of \\./gwhires\\.nc puts the aquifer bottom at cell \\(12, 9\\) at 439\\.995 m: its dry floor, 0\\.01 m higher, lies above the land surface there, TOPOGRAPHY = 440 m of GEO_FINEGRID_FLNM = 'Fulldom_hires\\.nc'"
  "gw2d_head_below_bed|lakes=1,hydro.GWBASESWCRT=3,hydro.GWSOILCPL=0,tavren.UGRNOFFOPT=0|poke gwhires.nc IHEAD 139 410|gw2d_read_inputs: IHEAD of \\./gwhires\\.nc starts the head at cell \\(12, 9\\) at 410 m, below the aquifer bottom BOTELV = 420 m"
  # Reach tables that do not drain to outlets, and mapping weights that are
  # no fractions (the mapping and bucket files follow the changed ids).
  "reach_repeated_link|network=reach,lakes=1|poke Route_Link.nc link 1 1001 & poke spatialweights.nc polyid 1 1001 & poke GWBUCKPARM.nc ComID 1 1001|\"link\" in \"Route_Link\\.nc\": reach id 1001 at element 2 of linkDim is already the id of element 1"
  "reach_link_0|network=reach,lakes=1|poke Route_Link.nc link 5 0 & poke spatialweights.nc polyid 5 0 & poke GWBUCKPARM.nc ComID 5 0|\"link\" in \"Route_Link\\.nc\": reach id 0 at element 6 of linkDim: reach ids must be above 0"
  "reach_to_itself|network=reach,lakes=1|poke Route_Link.nc to 35 1036|\"to\" in \"Route_Link\\.nc\": reach 1036 \\(element 36 of linkDim\\) flows into itself"
  "reach_outlet_loop|network=reach,lakes=1|poke Route_Link.nc to 46 1046|\"to\" in \"Route_Link\\.nc\": reach 1046 \\(element 46 of linkDim\\) lies on a loop of 2 reaches"
  "reach_nan_weight|network=reach,lakes=1|poke spatialweights.nc regridweight 3 nan|\"regridweight\" in \"spatialweights\\.nc\": nan at element 4 of data"
  "reach_weight_2|network=reach,lakes=1|poke spatialweights.nc regridweight 0 2|\"regridweight\" in \"spatialweights\\.nc\": 2 at element 1 of data \\(a record of reach 1001\\): a weight must lie between 0 and 1"
  # A binary restart holds no heads of the two-dimensional aquifer: refused
  # at start-up (before the restart, which need not exist, is looked for).
  "gw2d_binary_restart|lakes=1,hydro.GWBASESWCRT=3,hydro.GWSOILCPL=0,tavren.UGRNOFFOPT=0|set ${H} RST_BI_IN 1 & set ${H} RESTART_FILE \"'restart/HYDRO_RST.2015-06-01_01:00_DOMAIN1'\"|hydro\\.namelist: RST_BI_IN = 1 with GWBASESWCRT = 3 and RESTART_FILE = 'restart/HYDRO_RST\\.2015-06-01_01:00_DOMAIN1': the binary restart carries no groundwater heads \\(HEAD\\) of the two-dimensional aquifer.*restart from the netCDF restart \\(RST_BI_IN = 0"
  # Lake outflow cells of the grid network (CHANNELGRID holds the lake's
  # number where its outflow enters the channel): two cells would add the
  # outflow twice, none would lose it, a number above the lakes indexes no
  # lake. Refused at start-up with cells of the whole grid: (12, 10) lies in
  # the second process's block, where it is local cell (5, 10).
  "lake_two_outflow_cells|lakes=1|poke Fulldom_hires.nc CHANNELGRID 151 1|CHANNELGRID of GEO_FINEGRID_FLNM = 'Fulldom_hires\\.nc' holds lake 1 at 2 cells, \\(8, 3\\) and \\(8, 8\\) \\(column from the west, row from the south\\)"
  "lake_no_outflow_cell|lakes=1|poke Fulldom_hires.nc CHANNELGRID 71 0|lake 1 of LAKEGRID in GEO_FINEGRID_FLNM = 'Fulldom_hires\\.nc' \\(first cell \\(8, 9\\), column from the west, row from the south\\) has no cell with CHANNELGRID = 1 outside the lake"
  "lakegrid_beyond_table|lakes=1|poke Fulldom_hires.nc LAKEGRID 0 2|LAKEGRID of GEO_FINEGRID_FLNM = 'Fulldom_hires\\.nc' numbers lakes up to 2, and ROUTE_LAKE_F = 'LAKEPARM\\.nc' must hold that many: .*lake_id"
  "channelgrid_no_lake|lakes=1|poke Fulldom_hires.nc CHANNELGRID 43 5|CHANNELGRID of GEO_FINEGRID_FLNM = 'Fulldom_hires\\.nc' holds 5 at cell \\(12, 10\\) .*LAKEGRID has lakes 1 to 1 only"
  "channelgrid_no_lake_mc|lakes=1|set ${H} CHANNEL_OPTION 5 & poke Fulldom_hires.nc CHANNELGRID 43 2147483647|CHANNELGRID of GEO_FINEGRID_FLNM = 'Fulldom_hires\\.nc' holds 2147483647 at cell \\(12, 10\\)"
  # Disaggregation weights of a restart that do not share each land cell's
  # water out whole (the run ended normally with water made or lost), and a
  # layer of soil-moisture weights that holds data on part of its cells.
  # Index 100 (116) of the 16 x 12 routing grid is cell (5, 7) ((5, 8)).
  "restart_infxswgt_5|lakes=1|restart 100 & poke HYDRO_RST.2015-06-01_01:00_DOMAIN1 infxswgt 100 5|In RESTART_IN_NC\\(\\) - restart file HYDRO_RST\\.2015-06-01_01:00_DOMAIN1: infxswgt of land cell \\(3, 4\\) \\(column from the west, row from the south\\) sums to 5\\.75 over its 2 x 2 routing cells \\(5, 7\\) to \\(6, 8\\): the weights share the land cell's water among its routing cells, so they must sum to 1"
  "restart_sh2owgt_5|lakes=1|restart 100 & poke HYDRO_RST.2015-06-01_01:00_DOMAIN1 sh2owgt2 116 5|restart file HYDRO_RST\\.2015-06-01_01:00_DOMAIN1: sh2owgt2 of land cell \\(3, 4\\) \\(column from the west, row from the south\\) averages 2 over its 2 x 2 routing cells"
  "restart_sh2ox_negative|lakes=1|restart 100 & set ${H} RST_TYP 1 & poke HYDRO_RST.2015-06-01_01:00_DOMAIN1 sh2ox1 29 -0.1|In RESTART_IN_NC\\(\\) - restart file HYDRO_RST\\.2015-06-01_01:00_DOMAIN1: sh2ox1 is -0\\.1 at land cell \\(6, 4\\) \\(column from the west, row from the south\\): a soil moisture is a volume fraction, 0 to 1"
  "restart_sh2owgt_fill_in_part|lakes=1|restart 100 & poke HYDRO_RST.2015-06-01_01:00_DOMAIN1 sh2owgt1 116 9.969209968386869e+36|restart file HYDRO_RST\\.2015-06-01_01:00_DOMAIN1: sh2owgt1 holds the fill value 9\\.96921e\\+36 \\(no data\\) at routing cell \\(5, 8\\), of land cell \\(3, 4\\)"
  # HYDRO.TBL rows fewer than the categories of the grid, or soil moistures
  # out of order (the soil water vanished, or the roughness was 0, with no
  # word): land cell (7, 5) (file index 38), of the second process, is made
  # soil category 5 in a table of 4 soil rows.
  "hydro_tbl_few_soil_rows|lakes=1|poke geo_em.nc SOILCTOP 134 0 & poke geo_em.nc SOILCTOP 230 1 & replace HYDRO.TBL 16, 4,|lsm_input: soil category 5 at land cell \\(7, 5\\) \\(column from the west, row from the south\\) of GEO_STATIC_FLNM = 'geo_em\\.nc' has no row in HYDRO\\.TBL, which gives soil categories 1 to 4"
  "hydro_tbl_maxsmc_negative|lakes=1|replace HYDRO.TBL 3.000e-06,~0.45, 3.000e-06,~-0.1,|lsm_input: HYDRO\\.TBL gives soil category 3, used at land cell \\(1, 1\\) \\(column from the west, row from the south\\) of GEO_STATIC_FLNM = 'geo_em\\.nc', MAXSMC = -0\\.1, REFSMC = 0\\.3 and WLTSMC = 0\\.05: the soil moistures must satisfy 0 <= WLTSMC <= REFSMC <= MAXSMC <= 1, MAXSMC above 0"
  # A routing grid far larger than the file's, compared before anything is
  # allocated from it (it ended in an uncaught std::bad_alloc).
  "aggfactrt_20000|lakes=1|set ${H} AGGFACTRT 20000 & set ${H} DXRT 0.05|hydro_ini: the routing-grid file GEO_FINEGRID_FLNM = 'Fulldom_hires\\.nc' holds TOPOGRAPHY on a grid of 16 x 12 cells \\(west to east x south to north\\), and the land grid of GEO_STATIC_FLNM = 'geo_em\\.nc', 8 x 6 cells, with AGGFACTRT = 20000 in hydro\\.namelist makes a routing grid of 160000 x 120000 cells"
  "dxrt_negative|lakes=1|set ${H} DXRT -1.0|DXRT = -1 in hydro\\.namelist: the routing-cell size must be positive. cell distances from the grids' latitudes and longitudes, which a negative DXRT selects, are not supported by this system"
  # A forcing file of another grid: its shape, not a missing variable.
  "forcing_other_grid|lakes=1|keep FORCING/201506010200.forcing.nc west_east 7|get2d_real_lnd: SFCRNOFF in FORCING/201506010200\\.forcing\\.nc has the shape \\(Time = 1, south_north = 6, west_east = 7\\), and the land grid is 8 x 6 cells"
  # Keys without a default that the namelists omit.
  "no_key_finegrid|lakes=1|drop ${H} GEO_FINEGRID_FLNM|the routing-grid file GEO_FINEGRID_FLNM = '' does not exist"
  "no_key_timestep|lakes=1|drop ${T} TIMESTEP|TIMESTEP = 0 in namelist\\.tavren: the model time step must be positive"
  "no_key_out_dt|lakes=1|drop ${H} OUT_DT|hydro\\.namelist gives no OUT_DT"
  "no_key_dxrt|lakes=1|drop ${H} DXRT|hydro\\.namelist gives no DXRT"
  "no_key_khour|lakes=1|drop ${T} KHOUR|namelist\\.tavren gives no KHOUR"
  "no_key_start_year|lakes=1|drop ${T} START_YEAR|namelist\\.tavren gives no START_YEAR"
  "no_key_start_month|lakes=1|drop ${T} START_MONTH|namelist\\.tavren gives no START_MONTH"
  "no_key_start_day|lakes=1|drop ${T} START_DAY|namelist\\.tavren gives no START_DAY"
  "no_key_start_hour|lakes=1|drop ${T} START_HOUR|namelist\\.tavren gives no START_HOUR"
  # A name the system cannot look up is no file (it was an uncaught
  # exception); option 4 routes nothing in a standalone run (it crashed in
  # the first forcing read); soil drainage that no bucket takes.
  "long_routing_grid_name|lakes=1|set ${H} GEO_FINEGRID_FLNM \"'${long_name}'\"|the routing-grid file GEO_FINEGRID_FLNM = 'x+' does not exist"
  "long_forcing_dir|lakes=1|set ${T} FORCINGDIR \"'${long_name}'\"|failed to read filex+"
  "channel_option_4|lakes=1|set ${H} CHANNEL_OPTION 4|CHANNEL_OPTION = 4 in hydro\\.namelist in a standalone run"
  "drainage_without_buckets|lakes=1|set ${H} GWBASESWCRT 0|UGRNOFFOPT = 1 with GWBASESWCRT = 0 in hydro\\.namelist: the soil drainage read from the forcing is taken by no groundwater bucket")
foreach(c IN LISTS bad_cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 domain_args)
  list(GET parts 2 actions)
  list(GET parts 3 want)
  add_test(NAME bad_input_${name}
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
      -DNC_EDIT=$<TARGET_FILE:nc_edit>
      -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
      "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DDIR=${CMAKE_CURRENT_BINARY_DIR}/bad_input_${name}
      -DCASE=${name} "-DDOMAIN_ARGS=${domain_args}" "-DACTIONS=${actions}"
      "-DWANT=${stop}.*${want}"
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_bad_input.cmake)
  set_tests_properties(bad_input_${name} PROPERTIES LABELS "e2e" TIMEOUT 300
    PROCESSORS 2 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endforeach()
