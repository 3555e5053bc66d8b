#!/usr/bin/python3
"""Writes matrix_fixtures.txt: test matrices with inverses and log-determinants
computed by numpy (LAPACK), as independent expectations for the Matrix tests.

Needs numpy (Debian: python3-numpy). Each block is a line "name rows cols" followed by rows lines of values in
round-trip precision. Run once; the output is committed beside this script.
"""
import numpy as np

rng = np.random.default_rng(20261215)
blocks = []


def add(name, m):
    m = np.atleast_2d(np.asarray(m, dtype=float))
    blocks.append((name, m))


# A general non-symmetric matrix.
a = rng.normal(size=(5, 5))
add("general", a)
add("general_inv", np.linalg.inv(a))
add("general_logdet", np.linalg.slogdet(a)[1])

# A Gaussian correlation matrix of 8 design points in [0,1]^3.
x = rng.uniform(size=(8, 3))
d2 = ((x[:, None, :] - x[None, :, :]) ** 2 * np.array([2.0, 1.0, 0.5])).sum(axis=2)
c = np.exp(-d2)
add("corr", c)
add("corr_inv", np.linalg.inv(c))
add("corr_logdet", np.linalg.slogdet(c)[1])

# A matrix with a negative determinant.
n = rng.normal(size=(4, 4))
if np.linalg.det(n) > 0:
    n[[0, 1]] = n[[1, 0]]
add("negative", n)
add("negative_logdet", np.linalg.slogdet(n)[1])

# Singular values 3, 1, 0.5 and 1e-5: the last lies below 1e-4 of the largest.
q1, _ = np.linalg.qr(rng.normal(size=(4, 4)))
q2, _ = np.linalg.qr(rng.normal(size=(4, 4)))
s = np.array([3.0, 1.0, 0.5, 1e-5])
lowrank = q1 @ np.diag(s) @ q2.T
add("nearsingular", lowrank)
u, sv, vt = np.linalg.svd(lowrank)
keep = sv >= 1e-4 * sv.max()
add("nearsingular_pinv", (vt.T[:, keep] / sv[keep]) @ u[:, keep].T)

with open("matrix_fixtures.txt", "w") as out:
    for name, m in blocks:
        out.write(f"{name} {m.shape[0]} {m.shape[1]}\n")
        for row in m:
            out.write(" ".join(repr(float(v)) for v in row) + "\n")
