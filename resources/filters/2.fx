{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "ColorMatrix",
   "matrix": [
    0.92,
    0,
    0,
    0,
    0,
    0,
    1.0,
    0,
    0,
    0.01,
    0,
    0,
    1.08,
    0,
    0.03,
    0,
    0,
    0,
    1,
    0
   ]
  },
  {
   "name": "ColorControls",
   "saturation": 0.95
  }
 ]
}
