#pragma once
// Drivers of the extension layers into the lake-management and nesting
// features, all of domain 1: each picks the fields of rt_domain(1) and
// nlst_rt(1) (and the decomposition of the communication layer) that its
// callee needs and calls it. Collective like their callees.
//
//   driver                          test                 calls
//   zorv_update_lake_sfch_drv()     NLAKES < 1: return   update_lake_sfch0
//   zorv_lake_lateral_in_drv()      none                 zorv_lake_lateral_in_drv0
//   zorv_output_lake_drv(date, n)   n < 1: return        output_lakes_zorv_drv1
//   output_lakes_zorv_drv(date)     none                 output_lakes_zorv_drv1
//   zorvupdateinih()                NLAKES < 1: return   updateinihdrv
//   zorvbdyupdatedrvhydro(field)    none                 zorvbdyupdatedrv
//
// The program calls the first three (the step and the output schedule);
// output_lakes_zorv_drv, zorvupdateinih and zorvbdyupdatedrvhydro are called
// by nothing.

#include <span>
#include <string>

void zorv_update_lake_sfch_drv();
void zorv_lake_lateral_in_drv();
void zorv_output_lake_drv(const std::string &date, int nlakes);
void output_lakes_zorv_drv(const std::string &date);
void zorvupdateinih();
// field: a routing-grid block (local_rt_nx x local_rt_ny, halo included).
void zorvbdyupdatedrvhydro(std::span<float> field);
