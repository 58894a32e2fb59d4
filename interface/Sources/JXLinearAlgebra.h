#pragma once
// Plain linear-algebra routines on caller-owned arrays of doubles. A 2-vector is two
// doubles, a 3-vector three, a 3x3 matrix nine in row-major order (elements 0, 1, 2 are the
// first row) and an n x n matrix n * n in row-major order. None of them allocates memory or
// keeps state, so they are safe to call from any thread on distinct arrays.
//
// A pivot counts as zero only when it is exactly 0: nearly singular matrices give large
// values rather than a failure.

#include <cstdint>

// Solves A x = b for a 3x3 A by Gaussian elimination with partial pivoting (rows are
// exchanged through an index permutation, never moved). False on an exactly zero pivot.
bool mat3_solve(double solution[3], const double A[9], const double b[3]);

// Inverts a 3x3 matrix column by column through mat3_solve. False at the first zero pivot,
// the columns solved before it staying in the output. Output and input may be the same array
// (a line "matrix problem !" is still written on standard output, as that is a caller's slip).
bool mat3_invert(double output[9], const double input[9]);

// The same inverse through the n x n LU routines.
bool mat3_invert_lu(double output[9], const double input[9]);

// LU decomposition with scaled partial pivoting. Writes LU (n*n), the permutation (n) and the
// row scales (n, 1 / largest absolute value of each row). False when a row is all zeros (its
// scale is then 0), when a column has no usable pivot, or when the last pivot is zero.
bool matn_lu_decompose(double* LU, const double* A, int32_t* permutation, double* rowScales, int n);

// Solves with the result of matn_lu_decompose; the forward and backward passes share the
// solution array, which must differ from b.
void matn_lu_solve(double* solution, const double* LU, const int32_t* permutation, const double* b, int n);

// Inverts an n x n matrix with caller-supplied work arrays: LU (n*n), permutation (n) and
// scratch (n). False when the decomposition fails.
bool matn_invert(double* output, double* LU, const double* A, int32_t* permutation, double* scratch, int n);

// Signed angle from a to b in radians, in [-pi, pi]; 0 when either vector is zero or not a number.
double vec2_signed_angle(const double a[2], const double b[2]);

// x raised to an integer exponent in single precision; a negative exponent gives 1 / x^|e|.
float int_powf(int16_t exponent, float x);

// One formatted line each on standard output, every number with %f.
void vec2_print(const double v[2]);                          // "( %f %f )\n"
void vec2_print_named(const char* label, const double v[2]); // "%s ( %f %f )\n"
void vec3_print(const double v[3]);                          // "[ %f %f %f ]\n"
void vec3_print_named(const char* label, const double v[3]); // "%s[ %f %f %f ]\n"
void mat3_print(const double m[9]);                          // "[ %f %f %f,\n  %f %f %f,\n  %f %f %f]\n"
void mat3_print_named(const char* label, const double m[9]); // "%s [ ... ]\n"
