{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "Exposure",
   "ev": 0.2
  },
  {
   "name": "ColorMatrix",
   "matrix": [
    1.1,
    0.04,
    0,
    0,
    0.02,
    0,
    1.04,
    0,
    0,
    0.01,
    0,
    0,
    0.86,
    0,
    0,
    0,
    0,
    0,
    1,
    0
   ]
  }
 ]
}
