"""Opens a station-layout channel file with xarray: the time must decode to
the output time (exit 77, a skip, without xarray)."""
import sys

try:
    import numpy as np
    import xarray as xr
except ImportError:
    sys.exit(77)

ds = xr.open_dataset(sys.argv[1])
t = ds["time"].values
assert np.issubdtype(t.dtype, np.datetime64), t.dtype
assert t[0] == np.datetime64("2015-06-01T03:00"), t[0]
assert ds.sizes["size"] == ds["streamflow"].size > 0
print("decoded time", t[0])
