// The program's one random stream and the variates drawn from it.
//
// Every draw comes from a single process-wide 48-bit linear congruential
// generator (multiplier 0x5DEECE66D, addend 11), so a whole run's sequence of
// draws is fixed by its seed and the order of the calls. The stream functions
// share their names with the C library's: call them qualified (yol::drand48)
// from outside namespace yol.
#pragma once

namespace yol {

// X = 0x330E in the low word, s's low 16 bits in the middle word and the high
// 16 bits of s's low 32 bits in the high word; multiplier and addend reset.
void srand48(long s);
// One step of the stream: X = (a X + c) mod 2^48.
void next();
// One step, then X / 2^48: a value in [0, 1).
double drand48();

// The spare deviate of the polar normal method, process-wide: when ixxx1 is
// set, rxxx1 holds a standard normal deviate that the next rnor returns.
// Reseeding the stream leaves it alone.
extern int ixxx1;
extern double rxxx1;

// Stateless front end: any number of these may exist, all draw from the one stream.
class Random {
 public:
  Random() {}
  ~Random() {}

  // Reseeds the stream with s; returns 1.
  int setseed(int s);
  // One uniform on [0, 1).
  double runi();
  // Normal deviate (polar method, one spare deviate cached).
  double rnor(double mean, double sd);
  // Gamma deviate of the given shape and rate 1; 0 for shape <= 0 (no draw).
  double rgamma(double shape);
  // Exponential deviate: -ln(U) / rate.
  double rexp(double rate);
  // Each integer of [lo, hi] with equal probability; one uniform.
  int runii(int lo, int hi);
  // Chi-square deviate with nu degrees of freedom: 2 rgamma(nu / 2).
  double rchisq(double nu);
  // Student-t deviate with nu degrees of freedom; 0 for nu <= 0 (no draw).
  double rstudent(double nu);
};

}  // namespace yol
