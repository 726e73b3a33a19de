{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "ToneCurve",
   "points": [
    [
     0,
     0.05
    ],
    [
     0.3,
     0.26
    ],
    [
     0.7,
     0.76
    ],
    [
     1,
     0.96
    ]
   ]
  },
  {
   "name": "ColorMatrix",
   "matrix": [
    1.04,
    0,
    0,
    0,
    0.01,
    0,
    1.0,
    0,
    0,
    0,
    0,
    0,
    0.94,
    0,
    0.02,
    0,
    0,
    0,
    1,
    0
   ]
  },
  {
   "name": "Vignette",
   "radius": 1.3,
   "intensity": 0.3
  }
 ]
}
