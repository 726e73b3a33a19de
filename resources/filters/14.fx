{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "Sepia",
   "intensity": 0.35
  },
  {
   "name": "ToneCurve",
   "points": [
    [
     0,
     0.1
    ],
    [
     0.5,
     0.5
    ],
    [
     1,
     0.9
    ]
   ]
  },
  {
   "name": "Vignette",
   "radius": 1.0,
   "intensity": 0.5
  }
 ]
}
