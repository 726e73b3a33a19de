{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "ColorControls",
   "saturation": 0
  },
  {
   "name": "ToneCurve",
   "points": [
    [
     0,
     0
    ],
    [
     0.25,
     0.15
    ],
    [
     0.5,
     0.5
    ],
    [
     0.75,
     0.86
    ],
    [
     1,
     1
    ]
   ]
  },
  {
   "name": "Vignette",
   "radius": 1.2,
   "intensity": 0.6
  }
 ]
}
