{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "ColorMatrix",
   "matrix": [
    0.86,
    0,
    0,
    0,
    0,
    0,
    1.0,
    0.04,
    0,
    0.02,
    0,
    0.06,
    1.0,
    0,
    0.04,
    0,
    0,
    0,
    1,
    0
   ]
  },
  {
   "name": "ColorControls",
   "saturation": 1.1,
   "contrast": 1.05
  }
 ]
}
