{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "ColorMatrix",
   "matrix": [
    1.06,
    0,
    0,
    0,
    0.02,
    0,
    1.0,
    0.04,
    0,
    0,
    0,
    0.06,
    1.04,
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
   "saturation": 1.15,
   "contrast": 1.05
  }
 ]
}
