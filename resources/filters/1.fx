{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "ColorMatrix",
   "matrix": [
    1.08,
    0,
    0,
    0,
    0.02,
    0,
    1.02,
    0,
    0,
    0.01,
    0,
    0,
    0.9,
    0,
    0,
    0,
    0,
    0,
    1,
    0
   ]
  },
  {
   "name": "ColorControls",
   "saturation": 1.1
  }
 ]
}
