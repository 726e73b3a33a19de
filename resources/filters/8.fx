{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "ColorMatrix",
   "matrix": [
    1.05,
    0,
    0.05,
    0,
    0.03,
    0,
    0.92,
    0,
    0,
    0,
    0.05,
    0,
    1.05,
    0,
    0.05,
    0,
    0,
    0,
    1,
    0
   ]
  },
  {
   "name": "Vignette",
   "radius": 1.1,
   "intensity": 0.4
  }
 ]
}
